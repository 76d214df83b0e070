// xlsexport: the result of one read-only query, from a database file or
// server (Sources.cpp lists them), as a worksheet file, or as several when
// asked to split; or several queries as the sheets of one workbook
// (Export.cpp writes every form). This file: the command line, the stop
// watcher, and the exit status each failure maps to.
//
// Exit status: 0 when written, 1 on an error (one line on standard error; the
// earlier file at OUTPUT stays as it was), 2 on a wrong command line, 3 when
// the file was written and took its name but its folder could not be synced
// (the earlier file is gone), 4 on an error after OUTPUT had to be written in
// place (its folder takes no new file: the earlier file is gone, the message
// says what OUTPUT holds), 5 when the parts of a split were left mixed (a
// later part's rename failed after an earlier one's: the message names what
// each holds), 130 after Ctrl-C and 143 after SIGTERM (the earlier file
// stays).
#include <cstdio>
#include <optional>

#include "CommandLine.h"
#include "Export.h"
#include "Messages.h"
#include "StopSignals.h"
#include "WatchedDataSet.h"

int main(int argc, char** argv) {
    xlsexport::TArguments args;
    switch (xlsexport::ParseCommandLine(argc, argv, args)) {
    case xlsexport::TParsed::Help:
        std::fputs(xlsexport::UsageText().c_str(), stdout);
        return 0;
    case xlsexport::TParsed::Version:
        std::printf("xlsexport %s\n", XLSEXPORT_VERSION);
        return 0;
    case xlsexport::TParsed::Wrong:
        // The one line that says what is wrong stays in view: the help is for --help.
        std::fputs("Try 'xlsexport --help' for more information.\n", stderr);
        return 2;
    case xlsexport::TParsed::Run:
        break;
    }
    // A failure's one line; the status says what it left.
    const auto said = [](const std::exception& error, int status) {
        std::fprintf(stderr, "xlsexport: %s\n", xlsexport::PrintableLine(error.what()).c_str());
        return status;
    };
    std::optional<xlsexport::TStopWatcher> watcher;  // its threads joined before main returns
    try {
        watcher.emplace();
        return xlsexport::Export(args);
    } catch (const xlsexport::TStopped& stopped) {
        return 128 + stopped.Signal;
    } catch (const xlsexport::EWrongColumn& error) {
        // The command line named what the queries have not: a wrong command line.
        said(error, 2);
        std::fputs("Try 'xlsexport --help' for more information.\n", stderr);
        return 2;
    } catch (const platform::EInPlaceError& error) {
        // The folder took no new file, so OUTPUT itself was written, and the
        // export failed: the earlier file is gone, which status 1 would deny.
        return said(error, 4);
    } catch (const platform::EMixedSetError& error) {
        // Some files of the set are new, the rest as they were: neither the
        // status that says written nor the one that says kept.
        return said(error, 5);
    } catch (const platform::ENotSyncedError& error) {
        // The new file is in place and the earlier one gone: not the failure
        // that keeps the earlier file, so not its status.
        return said(error, 3);
    } catch (const platform::EStreamError& error) {
        // A file's failure; after a stop, one that left a file behind, which
        // is then the news (the signal's status would say nothing stayed).
        return said(error, 1);
    } catch (const std::exception& error) {
        // A cancelled read reports the cancel; the signal is the news.
        if (const int signal = xlsexport::StopSignal.load()) return 128 + signal;
        return said(error, 1);
    }
}
