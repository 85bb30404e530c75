#include "pos/app/singleinstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace corvane::pos {

SingleInstance::SingleInstance(const QString &name)
    : name_(QStringLiteral("%1-%2").arg(name).arg(getuid()))
{
}

bool SingleInstance::pedirParaAparecer() const
{
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(500);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::primeira()
{
    lock_ = std::make_unique<QLockFile>(QDir(QDir::tempPath()).filePath(name_ + QStringLiteral(".lock")));
    // A lock left by a copy that died is stale and taken over at once.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (lock_->tryLock(0))
            break;
        if (pedirParaAparecer())
            return false;
        // The first copy is still starting: its socket comes up shortly.
        QThread::msleep(100);
    }
    if (!lock_->isLocked())
        return false;
    QLocalServer::removeServer(name_);   // a socket file left by a crashed copy
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name_);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *s = server_.nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().startsWith("raise"))
                    emit raiseRequested();
            });
        }
    });
    return true;
}

} // namespace corvane::pos
