#pragma once
// The part of the serial link that lives on the I/O thread: owns the QSerialPort, feeds received
// blocks into the receive buffer and writes queued commands. Its methods run only on the I/O
// thread (the link calls them through queued or blocking-queued invocations).

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <functional>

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

private:
  void OnReadyRead();
  void OnError(QSerialPort::SerialPortError error);
  void Fail(const QString& message);

  TRxBuf& rx_;
  std::function<void(const QString&)> onFailure_;
  QSerialPort* port_ = nullptr; // child of this worker, created on the I/O thread
  QString name_;
  bool opening_ = false;
  QByteArray chunk_;
};

} // namespace rf
