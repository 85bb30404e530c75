#pragma once
// The small window that follows a conversation with the tax authority's web services. The
// caller shows it without blocking, writes each step into lblStatus and hides it.

#include <QDialog>

class QLabel;

namespace corvane {

class TFormStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFormStatus(QWidget *parent = nullptr);

    // Writes the current step and repaints at once (the caller is busy on this thread).
    void setStatus(const QString &text);

    QLabel *lbl1;        // "Comunicando com SEFAZ"
    QLabel *lblStatus;   // the current step

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace corvane
