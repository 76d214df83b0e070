#include "platform/Forms.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "TextDecoder.h"
#include "Views.h"

namespace platform {

TApplication* Application = nullptr;

// ---- TForm ------------------------------------------------------------------

TForm::TForm(const String& className, const String& codePage)
    : className_(className),
      codePage_(codePage),
      decoder_(std::make_unique<TextDecoder>(codePage)),
      window_(std::make_unique<FormWindow>(*this)) {}

TForm::~TForm() = default;

void TForm::Show() { window_->show(); }
void TForm::Close() { window_->close(); }
bool TForm::Visible() const { return window_->isVisible(); }
QWidget* TForm::Window() const { return window_.get(); }

TComponent* TForm::FindComponent(const String& name) const {
    for (const auto& c : components_)
        if (c->Name == name) return c.get();
    return nullptr;
}

void TForm::LoadFromResource(const String& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) throw Exception("Form resource " + path + " not found");
    const QByteArray bytes = file.readAll();
    LoadResourceText(String(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     QFileInfo(file.fileName()).fileName().toStdString());
}

// ---- TApplication -----------------------------------------------------------

TApplication::TApplication() {
    if (Application) throw Exception("There is an application object already");
    Application = this;
}

TApplication::~TApplication() {
    // Run has ended everything in order; after an error at start-up the forms
    // go here, then the toolkit, while main's scope still holds both.
    Finish();
    Application = nullptr;
}

void TApplication::Finish() {
    for (auto& [form, forget] : forms_) forget();
    forms_.clear();
    mainForm_ = nullptr;
    qt_.reset();
}

namespace {

QtMessageHandler toolkitHandler = nullptr;
// What the toolkit says while it starts, shown once it has started.
std::vector<std::pair<QtMsgType, QString>> startupMessages;

// While the toolkit starts, a fatal message means no display could be opened:
// say which, in one line (not the toolkit's notes on why), and end with
// status 1 instead of Qt's abort.
void StartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        startupMessages.emplace_back(type, message);
        return;
    }
    const char* display = std::getenv("DISPLAY");
    if (display && *display)
        std::fprintf(stderr, "%s: cannot open display %s\n", program_invocation_short_name, display);
    else
        std::fprintf(stderr, "%s: cannot open a display (DISPLAY is not set)\n", program_invocation_short_name);
    std::_Exit(1);
}

}  // namespace

void TApplication::Initialize() {
    if (qt_ || QApplication::instance()) return;
    // The toolkit sees only the program's name: the program takes no arguments.
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    toolkitHandler = qInstallMessageHandler(StartupMessage);
    qt_ = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(toolkitHandler);
    for (const auto& [type, message] : startupMessages) {
        if (toolkitHandler) toolkitHandler(type, QMessageLogContext(), message);
        else std::fprintf(stderr, "%s\n", qPrintable(message));
    }
    startupMessages.clear();
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form, std::function<void()> forget) {
    if (!mainForm_) mainForm_ = form.get();
    forms_.emplace_back(std::move(form), std::move(forget));
}

void TApplication::Run() {
    if (!mainForm_ || !QApplication::instance()) return;
    mainForm_->Show();
    QApplication::exec();
    // Closing the main form ends the program: its forms and components go now,
    // then the toolkit, while everything they use still exists.
    Finish();
}

String TApplication::Title() const {
    return QFileInfo(QString::fromLocal8Bit(program_invocation_name)).completeBaseName().toStdString();
}

String TApplication::BoxText(const String& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void TApplication::ShowException(const Exception& error) {
    // A file that could not be made or opened: the box says so in the
    // platform's own words; the system's reason is for the log.
    const auto* file = dynamic_cast<const EFileNameError*>(&error);
    const String text = BoxText(file ? file->Headline() : String(error.what()));
    if (!QApplication::instance()) {  // no toolkit yet: the error still gets out
        std::fprintf(stderr, "%s: %s\n", Title().c_str(), text.c_str());
        return;
    }
    QWidget* parent = QApplication::activeWindow();
    if (!parent && mainForm_) parent = mainForm_->Window();
    QMessageBox box(QMessageBox::Critical, QString::fromLocal8Bit(Title()),
                    QString::fromLocal8Bit(text), QMessageBox::Ok, parent);
    box.setObjectName("ErrorBox");
    box.exec();
}

void TApplication::HandleException() {
    try {
        throw;
    } catch (const Exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(Exception(""));
    }
}

void TApplication::RunEvent(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        try {
            HandleException();
        } catch (...) {
            // Showing the error failed too; nothing may reach the event loop.
        }
    }
}

}  // namespace platform
