#include "platform/Source.h"

#include <dlfcn.h>

namespace platform::detail {

String OneLine(std::string_view message) {
    String out;
    bool pendingBreak = false;
    for (const char c : message) {
        if (c == '\n' || c == '\r') {
            pendingBreak = true;
            continue;
        }
        if (pendingBreak && (c == '\t' || c == ' ')) continue;
        if (pendingBreak && !out.empty()) out += ' ';
        pendingBreak = false;
        out += c;
    }
    return out;
}

String WithoutSecret(String text, std::string_view secret) {
    if (secret.empty()) return text;
    for (auto at = text.find(secret); at != String::npos; at = text.find(secret, at + 8))
        text.replace(at, secret.size(), "********");
    return text;
}

void* OpenLibrary(const char* file, const char* what) {
    void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw Exception(String("Cannot load the ") + what + ": " + ::dlerror());
    return library;
}

void* LibrarySymbol(void* library, const char* name, const char* what) {
    void* symbol = ::dlsym(library, name);
    if (!symbol) throw Exception(String("Cannot load the ") + what + ": " + name + " is missing");
    return symbol;
}

}  // namespace platform::detail
