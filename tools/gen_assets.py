#!/usr/bin/env python3
"""Builds files into the library: gen_assets.py OUT.cpp (PATH TYPE FILE)...

Writes a C++ table of each file's bytes under the URL path it is served at,
with its Content-Type, for vexo::web::find_asset."""
import sys


def main():
    out, rest = sys.argv[1], sys.argv[2:]
    if len(rest) % 3:
        sys.exit("gen_assets.py: expected triples of URL path, type and file")
    lines = ['#include "web/assets.h"', "", "namespace vexo::web {", "namespace {", ""]
    entries = []
    for i in range(0, len(rest), 3):
        path, kind, name = rest[i : i + 3]
        with open(name, "rb") as f:
            data = f.read()
        lines.append(f"const unsigned char asset_{i // 3}[] = {{")
        for start in range(0, len(data), 20):
            lines.append("  " + ", ".join(str(b) for b in data[start : start + 20]) + ",")
        lines.append("};")
        entries.append(f'  {{"{path}", "{kind}", asset_{i // 3}, {len(data)}}},')
    lines += ["", "const Asset assets[] = {"] + entries + ["};", "", "}  // namespace", ""]
    lines += [
        "const Asset *find_asset(const std::string &path) {",
        "  for (const Asset &asset : assets)",
        "    if (path == asset.path) return &asset;",
        "  return nullptr;",
        "}",
        "",
        "}  // namespace vexo::web",
    ]
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
