#include "frontend/gui/run_session.h"

#include <cerrno>
#include <csignal>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>

#include "frontend/core/textfile.h"
#include "frontend/gui/texts.h"
#include "platform/process.h"

namespace verdane::gui {

// The programs' console: output goes back to the window thread; every program gets a fresh pipe
// as its standard input, whose other end receives what the user types. What reached the program
// is kept, for the summary's record of the answers.
class PaneConsole : public ProcessConsole {
 public:
  explicit PaneConsole(std::function<void(QByteArray)> sink) : sink_(std::move(sink)) {}
  ~PaneConsole() override { closePipe(); }

  int input_fd() const override {
    std::lock_guard lock(mutex_);
    closePipeLocked();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    read_fd_ = fds[0];
    write_fd_ = fds[1];
    typed_.clear();
    // The window never waits on a program that does not read.
    ::fcntl(write_fd_, F_SETFL, ::fcntl(write_fd_, F_GETFL) | O_NONBLOCK);
    return read_fd_;
  }
  void write_output(std::string_view text) override { sink_(QByteArray(text.data(), qsizetype(text.size()))); }
  void write_error(std::string_view text) override { sink_(QByteArray(text.data(), qsizetype(text.size()))); }

  // From the window thread.
  bool send(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    if (write_fd_ < 0) return false;
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(write_fd_, p, static_cast<size_t>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the program ended or does not read
      typed_.append(p, static_cast<std::size_t>(n));
      p += n;
      left -= n;
    }
    return true;
  }
  void closePipe() {
    std::lock_guard lock(mutex_);
    closePipeLocked();
  }
  // What the user typed for the program started last.
  std::string typed() const {
    std::lock_guard lock(mutex_);
    return typed_;
  }

 private:
  void closePipeLocked() const {
    if (read_fd_ >= 0) ::close(read_fd_);
    if (write_fd_ >= 0) ::close(write_fd_);
    read_fd_ = write_fd_ = -1;
  }
  std::function<void(QByteArray)> sink_;
  mutable std::mutex mutex_;
  mutable int read_fd_ = -1;
  mutable int write_fd_ = -1;
  mutable std::string typed_;
};

RunSession::RunSession(QObject* parent)
    : QObject(parent), decoder_(std::make_unique<QStringDecoder>(QStringDecoder::Utf8)) {
  qRegisterMetaType<verdane::gui::RunReport>();
  // Writing to the pipe of a program that has ended must not end the window.
  std::signal(SIGPIPE, SIG_IGN);
}

RunSession::~RunSession() {
  if (worker_.joinable()) {
    cancel_ = true;  // the runner ends the running program; the chain stops
    worker_.join();
  }
}

bool RunSession::start(frontend::CAnalysisMethod& group, int model, const frontend::COptionSource& options,
                       const std::string& documentPath, const std::string& programDir) {
  if (running_) return false;
  running_ = true;
  cancel_ = false;
  *decoder_ = QStringDecoder(QStringDecoder::Utf8);
  // The worker works on its own copy of the dialog's records.
  records_.coefficients = options.GetCoefficients();
  records_.selection = options.GetSelection();

  QPointer<RunSession> self(this);
  console_ = std::make_unique<PaneConsole>([self](QByteArray bytes) {
    QMetaObject::invokeMethod(self.data(), [self, bytes] { if (self) self->deliver(bytes); }, Qt::QueuedConnection);
  });
  PaneConsole* console = console_.get();
  worker_ = std::thread([this, self, &group, model, documentPath, programDir, console] {
    RunReport report;
    frontend::RunContext context;
    context.program_dir = programDir;
    context.console = console;
    context.cancel = &cancel_;
    context.typed_answers = [console] { return console->typed(); };
    context.note = [self](std::string_view line) {
      QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
      QMetaObject::invokeMethod(self.data(), [self, text] { if (self) emit self->note(text); }, Qt::QueuedConnection);
    };
    try {
      frontend::RunOutcome outcome = frontend::RunMethodCommand(group, model, records_, documentPath, context);
      report.ok = outcome.ok;
      report.cancelled = outcome.cancelled;
      report.message = QString::fromStdString(outcome.failure);
      report.summaryPath = QString::fromStdString(outcome.summary_path);
      for (const auto& f : outcome.result_files) report.resultFiles << QString::fromStdString(f);
    } catch (const frontend::RunError& e) {
      report.refused = true;
      report.message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
      report.refused = true;
      report.message = QString::fromUtf8(e.what());
    } catch (...) {
      report.refused = true;
      report.message = QString(T::unexpected_error);
    }
    console->closePipe();
    QMetaObject::invokeMethod(self.data(), [self, report] { if (self) self->workerDone(report); }, Qt::QueuedConnection);
  });
  return true;
}

void RunSession::deliver(QByteArray bytes) {
  QString text = (*decoder_)(bytes);
  if (!text.isEmpty()) emit output(text);
}

void RunSession::workerDone(RunReport report) {
  if (worker_.joinable()) worker_.join();
  running_ = false;
  if (report.cancelled) report.ok = false;
  console_.reset();
  emit finished(report);
}

void RunSession::sendLine(const QString& line) {
  if (!running_ || !console_) return;
  console_->send(line.toUtf8() + '\n');
}

void RunSession::cancel() {
  if (running_) cancel_ = true;
}

}  // namespace verdane::gui
