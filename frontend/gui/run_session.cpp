#include "frontend/gui/run_session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include "frontend/core/textfile.h"
#include "frontend/gui/texts.h"
#include "platform/process.h"

namespace verdane::gui {

// The programs' console: output goes back to the window thread; every program gets a fresh pipe
// as its standard input, whose other end receives what the user types.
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
      p += n;
      left -= n;
    }
    return true;
  }
  void closePipe() {
    std::lock_guard lock(mutex_);
    closePipeLocked();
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
};

RunSession::RunSession(QObject* parent)
    : QObject(parent), cancel_timer_(new QTimer(this)), decoder_(std::make_unique<QStringDecoder>(QStringDecoder::Utf8)) {
  qRegisterMetaType<verdane::gui::RunReport>();
  // Writing to the pipe of a program that has ended must not end the window.
  std::signal(SIGPIPE, SIG_IGN);
  cancel_timer_->setInterval(100);
  connect(cancel_timer_, &QTimer::timeout, this, &RunSession::endRunningPrograms);
}

RunSession::~RunSession() {
  if (worker_.joinable()) {
    cancelled_ = true;
    while (!worker_done_) {
      endRunningPrograms();
      ::usleep(20 * 1000);
    }
    worker_.join();
  }
}

bool RunSession::start(frontend::CAnalysisMethod& group, int model, const frontend::COptionSource& options,
                       const std::string& documentPath, const std::string& programDir) {
  if (running_) return false;
  running_ = true;
  cancelled_ = false;
  worker_done_ = false;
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
    context.note = [self](std::string_view line) {
      QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
      QMetaObject::invokeMethod(self.data(), [self, text] { if (self) emit self->note(text); }, Qt::QueuedConnection);
    };
    try {
      frontend::RunOutcome outcome = frontend::RunMethodCommand(group, model, records_, documentPath, context);
      report.ok = outcome.ok;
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
    worker_done_ = true;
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
  cancel_timer_->stop();
  report.cancelled = cancelled_;
  if (report.cancelled) report.ok = false;
  console_.reset();
  emit finished(report);
}

void RunSession::sendLine(const QString& line) {
  if (!running_ || !console_) return;
  console_->send(line.toUtf8() + '\n');
}

void RunSession::cancel() {
  if (!running_) return;
  cancelled_ = true;
  endRunningPrograms();
  // Until the worker has seen the chain stop, a program that was just starting is ended too.
  cancel_timer_->start();
}

void RunSession::wait() {
  if (worker_.joinable()) worker_.join();
}

// Ends the programs this process has started: its child processes (the console programs of the
// chain are its only children).
void RunSession::endRunningPrograms() {
  if (!running_ || !cancelled_) return;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) continue;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() > 1 && fields[1].toLong() == self) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  ::closedir(proc);
}

}  // namespace verdane::gui
