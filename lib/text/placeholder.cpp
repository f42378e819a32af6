// Placeholder: this layer's sources are being written.
