#include "platform/Dialogs.h"

#include <algorithm>
#include <cctype>

#include <QApplication>
#include <QFileDialog>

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
    FileName = chosen.front().toLocal8Bit().toStdString();
    return true;
}

}  // namespace platform
