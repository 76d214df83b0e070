#include "platform/Dialogs.h"

#include <algorithm>
#include <cctype>

#include <dirent.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/Forms.h"

namespace platform {

namespace {

std::vector<String> Split(const String& text, char separator) {
    std::vector<String> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == String::npos ? String::npos : end - start));
        if (end == String::npos) return parts;
        start = end + 1;
    }
}

// File names here are case-sensitive; a pattern of the filter matches any case.
void AddCaseVariants(const String& pattern, std::vector<String>& out) {
    String lower = pattern, upper = pattern;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const String& p : {pattern, upper, lower})
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
}

// The chosen name as the file system holds it. Qt shows a name that is not
// UTF-8 with U+FFFD for each byte it cannot decode, and encoding that back
// would name another file: the entry of the folder that shows as the chosen
// name is the file meant. A name that no entry shows so is a new name, as
// typed; one that several show so cannot be told apart and is refused.
String FileSystemName(const QString& chosen) {
    const QByteArray encoded = QFile::encodeName(chosen);
    if (!chosen.contains(QChar(0xFFFD))) return encoded.toStdString();
    const QFileInfo info(chosen);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    std::vector<String> matches;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir))
            if (QFile::decodeName(entry->d_name) == info.fileName()) matches.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    if (matches.empty()) return encoded.toStdString();
    if (matches.size() > 1)
        throw Exception("Cannot tell which file is meant: " + std::to_string(matches.size()) + " names in " +
                        folder.toStdString() + " show as " + info.fileName().toStdString());
    return folder.toStdString() + "/" + matches.front();
}

}  // namespace

std::vector<String> QtNameFilters(const String& filter) {
    std::vector<String> filters;
    if (filter.empty()) return filters;
    const std::vector<String> parts = Split(filter, '|');
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::vector<String> patterns;
        for (const String& p : Split(parts[i + 1], ';'))
            if (!p.empty()) AddCaseVariants(p, patterns);
        String entry = parts[i] + " (";
        for (std::size_t k = 0; k < patterns.size(); ++k) entry += (k ? " " : "") + patterns[k];
        filters.push_back(entry + ")");
    }
    return filters;
}

bool TSaveDialog::Execute() {
    QWidget* parent = QApplication::activeWindow();
    if (!parent && Application->MainForm()) parent = Application->MainForm()->Window();
    QFileDialog dialog(parent);
    dialog.setObjectName(QString::fromStdString(Name));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options.OverwritePrompt);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(Options.EnableSizing);
    if (!Title.empty()) dialog.setWindowTitle(QString::fromLocal8Bit(Title));
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromLocal8Bit(DefaultExt));
    QStringList filters;
    for (const String& f : QtNameFilters(Filter)) filters << QString::fromLocal8Bit(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!InitialDir.empty()) dialog.setDirectory(QString::fromLocal8Bit(InitialDir));
    if (!FileName.empty()) dialog.selectFile(QString::fromLocal8Bit(FileName));

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    FileName = FileSystemName(chosen.front());
    return true;
}

}  // namespace platform
