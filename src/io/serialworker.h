#pragma once
// The part of the serial link that lives on the I/O thread: owns the QSerialPort, feeds received
// blocks into the receive buffer and writes queued commands. Its methods run only on the I/O
// thread; other threads hand it work through Post and Call.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>

#include "serial/taskqueue.h"

namespace rf {

class TRxBuf;

class SerialWorker : public QObject {
  Q_OBJECT
public:
  // onFailure is called on the I/O thread with the port's error text when the open port fails.
  SerialWorker(TRxBuf& rx, std::function<void(const QString&)> onFailure);
  ~SerialWorker() override;

  // Returns an empty text on success, else the port's error text.
  QString Open(const QString& path, qint32 baud);
  // flushWrites: commands still queued (the generator-off command at disconnect) go out
  // before the port closes; a failed port is closed without waiting.
  void Close(bool flushWrites = true);
  void Write(const QByteArray& data);

  // Any thread: queues a task for the I/O thread; tasks run in the order posted. The tasks
  // cross in a TTaskQueue; a queued call is only the doorbell.
  void Post(std::function<void()> task);
  // Any thread but the I/O thread: posts the task and waits until it has run.
  void Call(const std::function<void()>& task);

private:
  Q_INVOKABLE void RunPosted(); // the doorbell, on the I/O thread
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);
  void Fail(const QString& message);

  TRxBuf& rx_;
  std::function<void(const QString&)> onFailure_;
  QSerialPort* port_ = nullptr; // child of this worker, created on the I/O thread
  QString name_;
  bool opening_ = false;
  QByteArray chunk_;

  TTaskQueue mail_;
};

} // namespace rf
