#pragma once
// One copy of the POS per user session. The first copy holds a lock file and listens on a
// local socket; a later start asks it to come to the front and ends. A crashed copy leaves a
// lock whose process is gone, which the next start takes over.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

namespace corvane::pos {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &name);
    // True for the first copy. A later copy has asked the first one to come to the front.
    bool primeira();

signals:
    void raiseRequested();

private:
    bool pedirParaAparecer() const;
    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

} // namespace corvane::pos
