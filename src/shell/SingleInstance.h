// Only one console runs at a time. The first instance holds a lock file in
// the user's runtime folder and listens on a local socket named
// "TORVAConsole" there; a later start finds the lock taken, asks the first
// instance to come forward through the socket and ends once the first has
// answered that it did. A first instance that has begun to end answers that
// it is ending instead, and the later start becomes the first once it has
// gone: a start always ends with one console on the screen. So does one that
// is asked to quit just after it answered (the request and an Exit reached
// it at once): it holds the answered connection a moment and says there that
// it is ending after all.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` empty: the runtime folder (QStandardPaths::RuntimeLocation).
  explicit SingleInstance(const QString& folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // What a start does, before any application object exists: true when this
  // process is to run the console, false only when another running console
  // came forward and answered so. The console runs holding the lock when it
  // can: its own, one that a console ending meanwhile gave up (this start
  // keeps trying the lock while it waits for an answer, and waits for the
  // lock of a console that answered it is ending), or one taken over that no
  // running process holds (one naming another host, or an empty one left by
  // a crash once it is a second old); else without the guard (the holder is
  // stopped, hung or does not listen), and a line on standard error says why.
  // With the lock taken, a console still listening at the socket (its lock
  // file was deleted while it ran) is asked to come forward before anything
  // is done to its socket.
  bool BecomeFirstUnlessAnotherAnswers(int timeoutMs = 2000);

  // Takes the lock without waiting; needs no application object. True: this
  // is the first instance. False only when another process holds the lock or
  // left it in a state the lock cannot judge; when the lock file cannot be
  // made at all, this is the first instance without the guard (a line on
  // standard error says so).
  bool TryBecomeFirst();
  // The first instance, once its application object exists: listens for
  // raise requests, and from the moment the program is asked to quit
  // answers them that it is ending. False when the lock was not taken, or
  // when the socket could not be made (a line on standard error says why).
  bool StartListening();
  // A later instance: connects to the first one and asks it to come forward,
  // retrying while the first one is still starting, and waits for its
  // answer; all within timeoutMs. Needs no application object. True when the
  // first one answered that it came forward.
  bool AskFirstToComeForward(int timeoutMs = 2000) const;

  QString LockPath() const;
  QString SocketPath() const;

 signals:
  void raiseRequested();
  // A later start was told that this console is ending.
  void toldEnding();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What one request to the socket brought.
  enum class Answer {
    NoListener,  // nothing listens there (no socket file, or one left behind)
    Busy,        // something listens, but its queue takes no more
    Unanswered,  // taken, but no answer came (stopped, hung, or gone meanwhile)
    Raised,      // the console came forward
    Ending,      // the console has begun to end
  };
  Answer Ask(int timeoutMs) const;
  // Whether a process listens at the socket (connects, asks nothing).
  bool SomeoneListens() const;
  // Removes a lock file that no running process holds and takes the lock.
  // An empty one, or one that names no owner, only once it is a second old:
  // younger, its creator may not have taken its flock yet.
  bool TakeOverLeftLock();
  // With the lock held: false when a console still listening at the socket
  // came forward (the lock is given up again); waits for one that is ending
  // to close its socket.
  bool NoOtherConsoleComesForward(int timeoutMs);

  class SocketName;

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  // The name the server listens at, for as long as it listens.
  std::unique_ptr<SocketName> listenName_;
  bool ending_ = false;  // the program was asked to quit
  // Requests answered "raised" whose connection is still held open.
  QList<QPointer<QLocalSocket>> raisedPeers_;
};
