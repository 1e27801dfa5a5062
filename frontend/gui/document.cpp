#include "frontend/gui/document.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include "frontend/gui/texts.h"

namespace verdane::gui {

CVerdaneDoc::CVerdaneDoc(QObject* parent) : QObject(parent), text_(new QTextDocument(this)) {
  text_->setDocumentLayout(new QPlainTextDocumentLayout(text_));
  connect(text_, &QTextDocument::modificationChanged, this, &CVerdaneDoc::titleChanged);
}

QString CVerdaneDoc::title() const {
  if (path_.isEmpty()) return QString(T::new_doc_name) + QString::number(new_number_);
  return QFileInfo(path_).fileName();
}

bool CVerdaneDoc::isModified() const { return text_->isModified(); }

void CVerdaneDoc::setBytes(const QByteArray& data) {
  // Line ends: "\r\n" when most lines end so; the text itself holds "\n" only.
  const qsizetype lf = data.count('\n');
  const qsizetype crlf = data.count("\r\n");
  crlf_ = lf > 0 && crlf * 2 > lf;
  QByteArray body = data;
  if (crlf_) body.replace("\r\n", "\n");
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = decoder(body);
  utf8_ = !decoder.hasError();
  if (!utf8_) decoded = QString::fromLatin1(body);
  text_->setPlainText(decoded);
  text_->setModified(false);
}

QByteArray CVerdaneDoc::bytes() const {
  // Block by block: the text as typed, without the conversions of toPlainText().
  QString all;
  for (QTextBlock b = text_->begin(); b.isValid(); b = b.next()) {
    if (b != text_->begin()) all += QLatin1Char('\n');
    all += b.text();
  }
  // A single-byte file that gained characters beyond Latin-1 is saved as UTF-8, losing none.
  bool single_byte = !utf8_;
  for (QChar c : all)
    if (c.unicode() > 0xFF) single_byte = false;
  QByteArray data = single_byte ? all.toLatin1() : all.toUtf8();
  if (crlf_) data.replace("\n", "\r\n");
  return data;
}

bool CVerdaneDoc::load(const QString& path, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return false;
  }
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return false;
  }
  setBytes(data);
  path_ = QFileInfo(path).absoluteFilePath();
  emit titleChanged();
  return true;
}

bool CVerdaneDoc::save(const QString& path, QString& error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  const QByteArray data = bytes();
  if (file.write(data) != data.size() || !file.commit()) {
    error = file.errorString();
    return false;
  }
  path_ = QFileInfo(path).absoluteFilePath();
  text_->setModified(false);
  emit titleChanged();
  return true;
}

}  // namespace verdane::gui
