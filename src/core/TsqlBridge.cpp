#include "core/TsqlBridge.h"

#include "core/SqliteExtensions.h"

#include <QVector>

// The statement is split into tokens that together reproduce it exactly;
// each rewrite replaces or empties the output text of some tokens, so
// everything not rewritten (whitespace, comments, literals, bracketed
// names) comes out as it went in.

namespace {

enum class Kind { Space, Comment, String, Quoted, Ident, Number, Punct };

struct Token {
    Kind kind;
    QString text;
};

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_' || c == u'@' || c == u'#'; }
bool isIdentPart(QChar c) { return isIdentStart(c) || c.isDigit() || c == u'$'; }

// Index just past a quoted run that starts at `i` with `open`; a doubled
// `close` inside stands for itself. An unterminated run takes the rest.
int skipQuoted(const QString& s, int i, QChar close)
{
    const int n = s.size();
    ++i;
    while (i < n) {
        if (s[i] == close) {
            if (i + 1 < n && s[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return n;
}

QVector<Token> tokenize(const QString& s)
{
    QVector<Token> tokens;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const int start = i;
        const QChar c = s[i];
        const QChar c1 = i + 1 < n ? s[i + 1] : QChar();
        Kind kind;
        if (c.isSpace()) {
            while (i < n && s[i].isSpace())
                ++i;
            kind = Kind::Space;
        } else if (c == u'-' && c1 == u'-') {
            i = s.indexOf(u'\n', i);
            if (i < 0)
                i = n;
            kind = Kind::Comment;
        } else if (c == u'/' && c1 == u'*') {
            const int end = s.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            kind = Kind::Comment;
        } else if (c == u'\'') {
            i = skipQuoted(s, i, u'\'');
            kind = Kind::String;
        } else if ((c == u'N' || c == u'n') && c1 == u'\'') {
            i = skipQuoted(s, i + 1, u'\'');
            kind = Kind::String;
        } else if (c == u'[') {
            i = skipQuoted(s, i, u']');
            kind = Kind::Quoted;
        } else if (c == u'"') {
            i = skipQuoted(s, i, u'"');
            kind = Kind::Quoted;
        } else if (c.isDigit() || (c == u'.' && c1.isDigit())) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.'))
                ++i;
            kind = Kind::Number;
        } else if (isIdentStart(c)) {
            while (i < n && isIdentPart(s[i]))
                ++i;
            kind = Kind::Ident;
        } else {
            ++i;
            kind = Kind::Punct;
        }
        tokens.push_back({kind, s.mid(start, i - start)});
    }
    return tokens;
}

// What sysobjects becomes: the objects of the database, with SQL Server's
// type codes for tables, views and triggers, and names that compare as on
// SQL Server.
const QString kSysobjects =
    QStringLiteral("(SELECT name COLLATE TSQL AS Name, "
                   "CASE type WHEN 'table' THEN 'U' WHEN 'view' THEN 'V' WHEN 'trigger' THEN 'TR' ELSE type END "
                   "COLLATE TSQL AS xtype "
                   "FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\')");

// GETDATE(): the connection's time of the statement (SqliteExtensions),
// read once per statement, so several GETDATE() of one statement agree, as
// on SQL Server.
const QString kGetdate = QStringLiteral("ts_getdate()");

class Translator {
public:
    explicit Translator(const QString& tsql) : t(tokenize(tsql)), n(t.size())
    {
        out.reserve(n);
        for (const Token& tok : t)
            out.push_back(tok.kind == Kind::String && tok.text[0] != u'\'' ? tok.text.mid(1) : tok.text);
    }

    QString run()
    {
        for (int i = 0; i < n; ++i)
            rewriteToken(i);
        const int first = next(-1);
        if (isWord(first, "CREATE") && isWord(next(first), "TABLE"))
            rewriteCreateTable(next(first));
        return out.join(QString());
    }

private:
    const QVector<Token> t;
    const int n;
    QStringList out;

    bool significant(int i) const { return t[i].kind != Kind::Space && t[i].kind != Kind::Comment; }
    // Next / previous significant token; n / -1 when there is none.
    int next(int i) const
    {
        for (++i; i < n && !significant(i); ++i) {}
        return i;
    }
    int prev(int i) const
    {
        for (--i; i >= 0 && !significant(i); --i) {}
        return i;
    }
    bool valid(int i) const { return i >= 0 && i < n; }
    bool isWord(int i, const char* word) const
    {
        return valid(i) && t[i].kind == Kind::Ident && t[i].text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool isPunct(int i, char16_t c) const { return valid(i) && t[i].kind == Kind::Punct && t[i].text[0] == c; }
    // A name as written plain or in brackets, lower case; empty for other tokens.
    QString nameOf(int i) const
    {
        if (!valid(i))
            return QString();
        if (t[i].kind == Kind::Ident)
            return t[i].text.toLower();
        if (t[i].kind == Kind::Quoted && t[i].text.startsWith(u'[') && t[i].text.endsWith(u']'))
            return t[i].text.mid(1, t[i].text.size() - 2).toLower();
        return QString();
    }
    // The ')' matching the '(' at `open`; n when unbalanced.
    int matching(int open) const
    {
        int depth = 0;
        for (int i = open; i < n; ++i) {
            if (isPunct(i, u'('))
                ++depth;
            else if (isPunct(i, u')') && --depth == 0)
                return i;
        }
        return n;
    }
    void blank(int from, int to)
    {
        for (int i = from; i <= to && i < n; ++i)
            out[i].clear();
    }
    static bool isTextType(const QString& name)
    {
        return name == QLatin1String("char") || name == QLatin1String("varchar") || name == QLatin1String("nchar")
               || name == QLatin1String("nvarchar") || name == QLatin1String("text") || name == QLatin1String("ntext");
    }

    void rewriteToken(int i)
    {
        const Token& tok = t[i];
        if (tok.kind == Kind::Punct && tok.text == QLatin1String("+")) {
            const int p = prev(i), q = next(i);
            if ((valid(p) && t[p].kind == Kind::String) || (valid(q) && t[q].kind == Kind::String))
                out[i] = QStringLiteral("||");
            return;
        }
        const QString name = nameOf(i);
        if (name.isEmpty())
            return;
        // Schema prefix.
        if (name == QLatin1String("dbo") && isPunct(i + 1, u'.')) {
            blank(i, i + 1);
            return;
        }
        // nvarchar(max) and the like: SQLite takes only numbers as lengths.
        if (isTextType(name)) {
            const int open = next(i);
            if (isPunct(open, u'(') && isWord(next(open), "max") && isPunct(next(next(open)), u')'))
                blank(i + 1, next(next(open)));
            return;
        }
        if (tok.kind != Kind::Ident)
            return;
        const int open = next(i);
        if (name == QLatin1String("isnull") && isPunct(open, u'(')) {
            out[i] = QStringLiteral("ifnull");
        } else if (name == QLatin1String("getdate") && isPunct(open, u'(') && isPunct(next(open), u')')) {
            out[i] = kGetdate;
            blank(i + 1, next(open));
        } else if (name == QLatin1String("datepart") && isPunct(open, u'(')) {
            rewriteDatepart(i, next(open));
        } else if (name == QLatin1String("cast") && isPunct(open, u'(')) {
            rewriteCastDatetime(i, open);
        } else if (name == QLatin1String("sysobjects") && !isPunct(i + 1, u'.')
                   && (!isPunct(i - 1, u'.') || nameOf(i - 2) == QLatin1String("dbo"))) {
            out[i] = kSysobjects;
        } else if (name == QLatin1String("insert")) {
            const int target = next(i);
            // Not inside a trigger head: AFTER INSERT ON, INSTEAD OF INSERT.
            const int before = prev(i);
            const bool triggerEvent =
                isWord(before, "AFTER") || isWord(before, "BEFORE") || isWord(before, "OF") || isWord(target, "ON");
            if (!triggerEvent && valid(target) && (t[target].kind == Kind::Ident || t[target].kind == Kind::Quoted)
                && !isWord(target, "INTO") && !isWord(target, "OR"))
                out[i] += QStringLiteral(" INTO");
        }
    }

    // DATEPART(hh, x) -> ts_datepart('hh', x); x stays as it is.
    void rewriteDatepart(int i, int part)
    {
        if (!isPunct(next(part), u','))
            return;
        const QString p = nameOf(part);
        QString code;
        if (p == QLatin1String("hh") || p == QLatin1String("hour"))
            code = QStringLiteral("hh");
        else if (p == QLatin1String("mi") || p == QLatin1String("minute"))
            code = QStringLiteral("mi");
        else if (p == QLatin1String("ss") || p == QLatin1String("second"))
            code = QStringLiteral("ss");
        else
            return;
        out[i] = QStringLiteral("ts_datepart");
        out[part] = QLatin1Char('\'') + code + QLatin1Char('\'');
    }

    // CAST(x AS DATETIME) -> ts_datetime(x).
    void rewriteCastDatetime(int i, int open)
    {
        const int close = matching(open);
        const int type = prev(close);
        const int as = prev(type);
        if (close >= n || as <= open || !isWord(as, "AS") || nameOf(type) != QLatin1String("datetime"))
            return;
        out[i] = QStringLiteral("ts_datetime");
        blank(prev(as) + 1, close - 1);
    }

    // Text columns get the collation; ON [PRIMARY] after a closing
    // parenthesis goes. `tableWord` is the TABLE of CREATE TABLE.
    void rewriteCreateTable(int tableWord)
    {
        int open = next(tableWord);
        while (valid(open) && !isPunct(open, u'(')) {
            if (t[open].kind != Kind::Ident && t[open].kind != Kind::Quoted && !isPunct(open, u'.'))
                return;
            open = next(open);
        }
        if (!valid(open))
            return;
        const int close = matching(open);
        int element = next(open);
        while (element < close) {
            const int type = next(element);
            if (type < close && isTextType(nameOf(type))) {
                int last = type;
                if (isPunct(next(type), u'('))
                    last = matching(next(type));
                if (last < close)
                    out[last] += QStringLiteral(" COLLATE ") + QLatin1String(SqliteExtensions::kCollation);
            }
            int depth = 0;
            int k = element;
            for (; k < close; ++k) {
                if (isPunct(k, u'('))
                    ++depth;
                else if (isPunct(k, u')'))
                    --depth;
                else if (depth == 0 && isPunct(k, u','))
                    break;
            }
            element = next(k);
        }
        for (int k = close; k < n; ++k) {
            if (isWord(k, "ON") && isPunct(prev(k), u')') && nameOf(next(k)) == QLatin1String("primary"))
                blank(prev(k) + 1, next(k));
        }
    }
};

} // namespace

QString TsqlBridge::toSqlite(const QString& tsql) { return Translator(tsql).run(); }
