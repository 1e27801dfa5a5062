// CVerdaneDoc: a data file as plain text. The file's bytes come back byte for byte when it is
// saved unchanged: UTF-8 text stays UTF-8, GB18030 (GBK, GB2312) text stays GB18030, anything else
// is kept as single bytes (Latin-1), and "\r\n" line ends stay "\r\n" (a file that mixes line
// ends is saved with the kind most of its lines have).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTextDocument;

namespace verdane::gui {

class CVerdaneDoc : public QObject {
  Q_OBJECT
 public:
  explicit CVerdaneDoc(QObject* parent = nullptr);

  // Reads the file; false with a message in error when it cannot be read.
  bool load(const QString& path, QString& error);
  // Writes the text to path (all or nothing) and makes path the document's file.
  bool save(const QString& path, QString& error);

  QTextDocument* text() const { return text_; }
  QString pathName() const { return path_; }   // empty for a new document never saved
  QString title() const;                       // file name, or "Verd<n>" for a new document
  bool isModified() const;
  void setNewNumber(int n) { new_number_ = n; }

  // The bytes that saving would write.
  QByteArray bytes() const;
  void setBytes(const QByteArray& data);

  // How the file's bytes were read, and are written back.
  enum class Encoding { Utf8, Gb18030, Latin1 };
  Encoding encoding() const { return encoding_; }

 signals:
  void titleChanged();

 private:
  QTextDocument* text_;
  QString path_;
  int new_number_ = 1;
  bool crlf_ = false;
  Encoding encoding_ = Encoding::Utf8;
};

}  // namespace verdane::gui
