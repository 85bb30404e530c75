#pragma once
// The status window (TFormStatus) as the till core drives it while the NFC-e issuer talks to the
// tax authority. The program installs a factory that builds the real window; tests script one.

#include <QString>

namespace corvane::pos {

class StatusWindow {
public:
    virtual ~StatusWindow() = default;
    virtual void setStatus(const QString &text) = 0;   // lblStatus
    virtual void showOnTop() = 0;                      // non-modal, brought to the front
    virtual void hide() = 0;
};

} // namespace corvane::pos
