#pragma once
// Widgets for the control models: each widget shows its model's state and forwards the user's
// actions to the model (which raises the handlers).
#include "app/model/Control.h"

#include <QLabel>
#include <QStringList>
#include <functional>

class QWidget;

namespace velbrin {

// A label that reports clicks (the region-code label opens a page).
class ClickLabel : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  Q_SIGNALS:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// Keeps a widget's visibility and enabled state, and whatever apply() sets, in step with the model.
void BindState(Control& control, QWidget* widget, std::function<void(const ControlState&)> apply = {});

// The widget of a control that holds no other controls (button, edit, check box, combo box, label,
// caption panel), with its label around it when it has one.
QWidget* MakeLeafWidget(Control& control, QWidget* parent);

// A label with long runs of blanks marks where its boxes go: the texts between the gaps.
QStringList SplitAtGaps(const QString& label);

}  // namespace velbrin
