// What a panel shows: the lit pixels, as a person sees them.
#ifndef VEXO_SIM_PANEL_MODEL_H
#define VEXO_SIM_PANEL_MODEL_H

namespace vexo::sim {

class PanelModel {
public:
  virtual ~PanelModel() = default;
  virtual int width() const = 0;   // 128
  virtual int height() const = 0;  // 64
  virtual bool lit(int x, int y) const = 0;  // dark when the display is off
};

}  // namespace vexo::sim

#endif
