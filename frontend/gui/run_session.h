// One analysis run in the background: the method group's chain runs on a worker thread while the
// window stays responsive. The programs' output comes back as signals; what the user types goes to
// the running program's standard input; cancel() raises the run's cancel flag, on which the runner
// ends the running program and the chain stops.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringDecoder>

#include "frontend/core/method.h"
#include "frontend/core/options.h"

namespace verdane::gui {

struct RunReport {
  bool refused = false;   // nothing ran: message says why
  bool ok = false;        // the whole chain ran and every program ended well
  bool cancelled = false;
  QString message;        // the refusal or the failure
  QString summaryPath;    // empty when no summary was written
  QStringList resultFiles;
};

class PaneConsole;

class RunSession : public QObject {
  Q_OBJECT
 public:
  explicit RunSession(QObject* parent = nullptr);
  ~RunSession() override;  // cancels and waits for a run that is still going

  bool running() const { return running_; }
  // Starts the run; the group must live until finished() has been emitted. False when a run is
  // already going.
  bool start(frontend::CAnalysisMethod& group, int model, const frontend::COptionSource& options,
             const std::string& documentPath, const std::string& programDir);
  // Sends one line (a line end is added) to the running program.
  void sendLine(const QString& line);
  void cancel();  // returns at once; finished() follows when the chain has stopped

 signals:
  void output(const QString& text);
  void note(const QString& line);
  void finished(const verdane::gui::RunReport& report);

 private:
  void deliver(QByteArray bytes);
  void workerDone(RunReport report);

  std::unique_ptr<PaneConsole> console_;
  std::thread worker_;
  bool running_ = false;
  std::atomic<bool> cancel_{false};  // the run's cancel flag, read by the runner on the worker
  frontend::OptionRecords records_;
  std::unique_ptr<QStringDecoder> decoder_;
};

}  // namespace verdane::gui

Q_DECLARE_METATYPE(verdane::gui::RunReport)
