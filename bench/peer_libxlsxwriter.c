/* A benchmark peer, run and timed only: libxlsxwriter (Debian's
 * libxlsxwriter-dev) writes a query of an SQLite file as an .xlsx workbook,
 * as a C program that uses it would: a heading row of the column names in
 * bold, then each row's values, integers and reals as numbers, texts as
 * strings, a text in a DATE, TIME, DATETIME or TIMESTAMP column that is
 * ISO-8601 as a number in a date format (yyyy-mm-dd, hh:mm:ss or yyyy-mm-dd
 * hh:mm:ss), NULL and BLOB left empty. With --constant-memory, each row goes
 * to the sheet's temporary file once it is written (its texts inline);
 * without it, the library keeps the sheet in memory and the texts in a
 * shared string table. Prints the seconds from the query's open to the
 * workbook's close; the file is not synced.
 *
 *   peer_libxlsxwriter [--constant-memory] DB QUERY OUT
 */
#define _POSIX_C_SOURCE 200809L  /* clock_gettime */

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <sqlite3.h>
#include <xlsxwriter.h>

enum { MaxColumns = 16384 };

typedef enum { Plain, DateColumn } ColumnKind;

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A column SQLite declares as a date or a time. */
static ColumnKind KindOf(const char *declared) {
    static const char *const dates[] = {"DATE", "TIME", "DATETIME", "TIMESTAMP"};
    if (!declared) return Plain;
    for (size_t i = 0; i < sizeof dates / sizeof dates[0]; ++i)
        if (strcasecmp(declared, dates[i]) == 0) return DateColumn;
    return Plain;
}

/* Digits at text[0..n) as a number, or -1. */
static int Digits(const char *text, int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (!isdigit((unsigned char)text[i])) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

typedef enum { NotADate, DayOnly, TimeOnly, DayAndTime } DateShape;

/* "YYYY-MM-DD", "HH:MM:SS[.fff]" or "YYYY-MM-DD[ T]HH:MM:SS[.fff]" (a zone
 * suffix left out), from 1900-03-01 on, as libxlsxwriter's date-time. */
static DateShape ParseDate(const char *text, lxw_datetime *d) {
    memset(d, 0, sizeof *d);
    size_t length = strlen(text);
    const char *time = text;
    DateShape shape = TimeOnly;
    if (length >= 10 && text[4] == '-' && text[7] == '-') {
        d->year = Digits(text, 4);
        d->month = Digits(text + 5, 2);
        d->day = Digits(text + 8, 2);
        if (d->year < 1900 || d->month < 1 || d->month > 12 || d->day < 1 || d->day > 31) return NotADate;
        if (d->year == 1900 && d->month < 3) return NotADate;  /* the serials before that count a false leap day */
        if (length == 10) return DayOnly;
        if (text[10] != ' ' && text[10] != 'T') return NotADate;
        time = text + 11;
        shape = DayAndTime;
    }
    if (strlen(time) < 8 || time[2] != ':' || time[5] != ':') return NotADate;
    d->hour = Digits(time, 2);
    d->min = Digits(time + 3, 2);
    int seconds = Digits(time + 6, 2);
    if (d->hour < 0 || d->hour > 23 || d->min < 0 || d->min > 59 || seconds < 0 || seconds > 59) return NotADate;
    d->sec = seconds;
    const char *rest = time + 8;
    if (*rest == '.') {
        double scale = 0.1;
        for (++rest; isdigit((unsigned char)*rest); ++rest, scale /= 10) d->sec += (*rest - '0') * scale;
    }
    return shape;
}

int main(int argc, char **argv) {
    int constant = argc == 5 && strcmp(argv[1], "--constant-memory") == 0;
    if (argc != 4 + constant) {
        fprintf(stderr, "usage: peer_libxlsxwriter [--constant-memory] DB QUERY OUT\n");
        return 2;
    }
    const char *dbPath = argv[1 + constant], *query = argv[2 + constant], *out = argv[3 + constant];

    double start = Now();
    sqlite3 *db = NULL;
    sqlite3_stmt *rows = NULL;
    if (sqlite3_open_v2(dbPath, &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, query, -1, &rows, NULL) != SQLITE_OK) {
        fprintf(stderr, "peer_libxlsxwriter: %s\n", sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    int columns = sqlite3_column_count(rows);
    if (columns > MaxColumns) columns = MaxColumns;

    lxw_workbook_options options = {.constant_memory = (uint8_t)constant, .tmpdir = NULL, .use_zip64 = LXW_FALSE};
    lxw_workbook *book = workbook_new_opt(out, &options);
    if (!book) {
        fprintf(stderr, "peer_libxlsxwriter: cannot make %s\n", out);
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return 1;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, NULL);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *day = workbook_add_format(book), *clock = workbook_add_format(book),
               *moment = workbook_add_format(book);
    format_set_num_format(day, "yyyy-mm-dd");
    format_set_num_format(clock, "hh:mm:ss");
    format_set_num_format(moment, "yyyy-mm-dd hh:mm:ss");

    ColumnKind kinds[MaxColumns];
    for (int c = 0; c < columns; ++c) {
        kinds[c] = KindOf(sqlite3_column_decltype(rows, c));
        worksheet_write_string(sheet, 0, (lxw_col_t)c, sqlite3_column_name(rows, c), bold);
    }

    lxw_error failed = LXW_NO_ERROR;
    int step;
    lxw_row_t r = 1;
    for (; (step = sqlite3_step(rows)) == SQLITE_ROW && r < LXW_ROW_MAX && !failed; ++r) {
        for (int c = 0; c < columns && !failed; ++c) {
            lxw_col_t col = (lxw_col_t)c;
            switch (sqlite3_column_type(rows, c)) {
            case SQLITE_INTEGER:
                failed = worksheet_write_number(sheet, r, col, (double)sqlite3_column_int64(rows, c), NULL);
                break;
            case SQLITE_FLOAT:
                failed = worksheet_write_number(sheet, r, col, sqlite3_column_double(rows, c), NULL);
                break;
            case SQLITE_TEXT: {
                const char *text = (const char *)sqlite3_column_text(rows, c);
                lxw_datetime when;
                DateShape shape = kinds[c] == DateColumn ? ParseDate(text, &when) : NotADate;
                if (shape == TimeOnly)  /* a fraction of a day */
                    failed = worksheet_write_number(sheet, r, col, (when.hour * 3600 + when.min * 60 + when.sec) / 86400.0,
                                                    clock);
                else if (shape != NotADate)
                    failed = worksheet_write_datetime(sheet, r, col, &when, shape == DayOnly ? day : moment);
                else
                    failed = worksheet_write_string(sheet, r, col, text, NULL);
                break;
            }
            default:  /* NULL, BLOB */
                break;
            }
        }
    }
    if (step != SQLITE_DONE && step != SQLITE_ROW) fprintf(stderr, "peer_libxlsxwriter: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(rows);
    sqlite3_close(db);
    lxw_error closed = workbook_close(book);
    if (failed || closed) {
        fprintf(stderr, "peer_libxlsxwriter: %s\n", lxw_strerror(failed ? failed : closed));
        return 1;
    }
    if (step != SQLITE_DONE && step != SQLITE_ROW) return 1;
    printf("%.6f\n", Now() - start);
    return 0;
}
