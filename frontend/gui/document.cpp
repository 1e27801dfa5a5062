#include "frontend/gui/document.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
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

namespace {

// UTF-8 when the bytes are valid UTF-8; else GB18030 (the Chinese data files' encoding, GBK and
// GB2312 included) when they decode without error and encode back to the same bytes; else single
// bytes, so that any file comes back unchanged.
QString decode(const QByteArray& body, CVerdaneDoc::Encoding& encoding) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(body);
  if (!utf8.hasError()) {
    encoding = CVerdaneDoc::Encoding::Utf8;
    return text;
  }
  QStringDecoder gb("GB18030", QStringDecoder::Flag::Stateless);
  if (gb.isValid()) {
    text = gb(body);
    if (!gb.hasError()) {
      QStringEncoder back("GB18030", QStringEncoder::Flag::Stateless);
      if (QByteArray again = back(text); !back.hasError() && again == body) {
        encoding = CVerdaneDoc::Encoding::Gb18030;
        return text;
      }
    }
  }
  encoding = CVerdaneDoc::Encoding::Latin1;
  return QString::fromLatin1(body);
}

}  // namespace

void CVerdaneDoc::setBytes(const QByteArray& data) {
  // Line ends: "\r\n" when most lines end so; the text itself holds "\n" only.
  const qsizetype lf = data.count('\n');
  const qsizetype crlf = data.count("\r\n");
  crlf_ = lf > 0 && crlf * 2 > lf;
  QByteArray body = data;
  if (crlf_) body.replace("\r\n", "\n");
  text_->setPlainText(decode(body, encoding_));
  text_->setModified(false);
}

QByteArray CVerdaneDoc::bytes() const {
  // Block by block: the text as typed, without the conversions of toPlainText().
  QString all;
  for (QTextBlock b = text_->begin(); b.isValid(); b = b.next()) {
    if (b != text_->begin()) all += QLatin1Char('\n');
    all += b.text();
  }
  QByteArray data;
  if (encoding_ == Encoding::Gb18030) {
    QStringEncoder encoder("GB18030", QStringEncoder::Flag::Stateless);
    data = encoder(all);
    if (encoder.hasError()) data = all.toUtf8();  // cannot happen: GB18030 covers Unicode
  } else {
    // A single-byte file that gained characters beyond Latin-1 is saved as UTF-8, losing none.
    bool single_byte = encoding_ == Encoding::Latin1;
    for (QChar c : all)
      if (c.unicode() > 0xFF) single_byte = false;
    data = single_byte ? all.toLatin1() : all.toUtf8();
  }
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
