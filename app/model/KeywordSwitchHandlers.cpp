// The service page's two test buttons: every keyword of the one-group table off, or on again.
#include "app/model/TForm3.h"
#include "favorites/KeywordOnOff.h"

namespace velbrin {

void TForm3::Keyword_onoff_Button43Click() {
    GridKeyOnOff(NextGrid1, QStringLiteral("OFF"), LogChannel::KeywordSwitch);
}

void TForm3::Keyword_onoff_Button44Click() {
    GridKeyOnOff(NextGrid1, QStringLiteral("ON"), LogChannel::KeywordSwitch);
}

}  // namespace velbrin
