#pragma once
// The DANFE NFC-e on screen before it is printed: the picture of the receipt as the printer
// would put it on paper. Enter prints, Esc closes without printing.

#include <QDialog>
#include <QImage>

namespace corvane::pos {

class TFormPreviewDanfe : public QDialog {
    Q_OBJECT
public:
    TFormPreviewDanfe(const QImage &danfe, QWidget *parent = nullptr);
};

} // namespace corvane::pos
