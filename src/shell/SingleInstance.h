// Only one console runs at a time. The first instance holds a lock file in
// the user's runtime folder and listens on a local socket named
// "TORVAConsole" there; a later start finds the lock taken, asks the first
// instance to come forward through the socket and ends once the first has
// answered that it did.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // `folder` empty: the runtime folder (QStandardPaths::RuntimeLocation).
  explicit SingleInstance(const QString& folder = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // What a start does, before any application object exists: true when this
  // process is to run the console, false only when another running console
  // came forward and answered so within timeoutMs. The console runs holding
  // the lock when it can: its own, or one taken over that no running process
  // holds (one naming another host, or an empty one left by a crash once it
  // is a second old); else without the guard (the holder is stopped, hung or
  // does not listen), and a line on standard error says why.
  bool BecomeFirstUnlessAnotherAnswers(int timeoutMs = 2000);

  // Takes the lock without waiting; needs no application object. True: this
  // is the first instance. False only when another process holds the lock or
  // left it in a state the lock cannot judge; when the lock file cannot be
  // made at all, this is the first instance without the guard (a line on
  // standard error says so).
  bool TryBecomeFirst();
  // The first instance, once its application object exists: listens for
  // raise requests. False when the socket could not be made, or when the
  // lock was not taken.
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

 private:
  // Removes a lock file that no running process holds and takes the lock.
  // An empty one, or one that names no owner, only once it is a second old:
  // younger, its creator may not have taken its flock yet.
  bool TakeOverLeftLock();

  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};
