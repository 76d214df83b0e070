// Start-up: the application object creates the window and runs until it closes.
#include "Unit1.h"

using platform::Application;

int main() {
    platform::TApplication application;  // the toolkit and the forms live in main's scope
    try {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const platform::Exception& error) {
        Application->ShowException(error);
    } catch (...) {
        Application->ShowException(platform::Exception(""));
    }
    return 0;
}
