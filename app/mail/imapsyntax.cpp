// IMAP4 syntax apart from the session: the tokens of a server line (atoms, quoted strings,
// literals, parentheses), FETCH data items, LIST names, SEARCH numbers, and the quoting of
// command arguments.
//   RFC 3501  Internet Message Access Protocol - Version 4rev1 (formal syntax, section 9)
#include "app/mail/imapsyntax.h"
#include <string.h>

int IMAP::IsDigits(const char* s, int len)
{
    if (len <= 0)
        return 0;
    for (int i = 0; i < len; i++)
        if (s[i] < '0' || s[i] > '9')
            return 0;
    return 1;
}

namespace
{
// Walks the text of a server line token by token; "{n}" stands for the line's next literal.
class TOKENS
{
public:
    enum { END = 0, ATOM, QUOTED, LITERAL, OPEN, CLOSE };

    explicit TOKENS(const IMAPLINE& line) : Line(line), Text(line.Text), Len(line.Text.Length()),
                                            Pos(0), NextLiteral(0)
    {
    }

    int SkipLiterals = 0;       // 1: a literal token leaves value empty (no copy of its bytes)

    // The next token's kind; value gets an atom's text, a quoted string's content or a
    // literal's bytes.
    int Next(STRING& value)
    {
        value = "";
        while (Pos < Len && Text[Pos] == ' ')
            Pos++;
        if (Pos >= Len || !Text)
            return END;
        char c = Text[Pos];
        if (c == '(') {
            Pos++;
            return OPEN;
        }
        if (c == ')') {
            Pos++;
            return CLOSE;
        }
        if (c == '"') {
            Pos++;
            STRING out;
            out = "";
            while (Pos < Len && Text[Pos] != '"') {
                if (Text[Pos] == '\\' && Pos + 1 < Len)
                    Pos++;
                out.AppendBytes(Text + Pos, 1);
                Pos++;
            }
            if (Pos < Len)
                Pos++;
            value = out;
            return QUOTED;
        }
        if (c == '{') {
            int end = Pos + 1;
            while (end < Len && Text[end] >= '0' && Text[end] <= '9')
                end++;
            if (end < Len && end > Pos + 1 && Text[end] == '}') {
                Pos = end + 1;
                const STRING* lit = const_cast<STRINGARRAY&>(Line.Literals).Get(NextLiteral++);
                if (lit && !SkipLiterals)
                    value = *lit;
                return LITERAL;
            }
        }
        // An atom runs to a blank or a parenthesis; brackets may hold blanks.
        int start = Pos, depth = 0;
        while (Pos < Len) {
            char d = Text[Pos];
            if (d == '[')
                depth++;
            else if (d == ']' && depth > 0)
                depth--;
            else if (depth == 0 && (d == ' ' || d == '(' || d == ')'))
                break;
            Pos++;
        }
        value = STRING(Text + start, Pos - start);
        return ATOM;
    }

private:
    const IMAPLINE& Line;
    const char* Text;
    int Len;
    int Pos;
    int NextLiteral;
};

int IsAtom(int kind, const STRING& value, const char* word)
{
    return kind == TOKENS::ATOM && StrICmp(value, word) == 0;
}

// The value after a FETCH data item whose name is item; kind and value of that token.
int FetchItem(const IMAPLINE& line, const char* item, STRING& value)
{
    TOKENS tokens(line);
    STRING tok;
    int kind;
    size_t itemLen = strlen(item);
    tokens.SkipLiterals = 1;        // only the item's own value is copied
    while ((kind = tokens.Next(tok)) != TOKENS::END) {
        if (kind != TOKENS::ATOM || (size_t)tok.Length() < itemLen ||
            _strnicmp(tok, item, itemLen) != 0)
            continue;
        // "BODY[TEXT]<0>" answers "BODY[TEXT]"; nothing else may follow the name.
        if ((size_t)tok.Length() > itemLen && tok[(int)itemLen][0] != '<')
            continue;
        tokens.SkipLiterals = 0;
        return tokens.Next(value);
    }
    return TOKENS::END;
}
}

STRING IMAP::FetchUid(const IMAPLINE& line)
{
    STRING value;
    if (FetchItem(line, "UID", value) == TOKENS::ATOM && IsDigits(value, value.Length()))
        return value;
    return STRING();
}

int IMAP::FetchItemAtom(const IMAPLINE& line, const char* item, STRING& value)
{
    STRING v;
    if (FetchItem(line, item, v) != TOKENS::ATOM)
        return 0;
    value = v;
    return 1;
}

int IMAP::FetchItemString(const IMAPLINE& line, const char* item, STRING& value)
{
    STRING v;
    int kind = FetchItem(line, item, v);
    if (kind == TOKENS::LITERAL || kind == TOKENS::QUOTED) {
        value.Swap(v);
        return 1;
    }
    return 0;
}

STRING IMAP::ListName(const IMAPLINE& line)
{
    TOKENS tokens(line);
    STRING tok;
    if (tokens.Next(tok) != TOKENS::ATOM || StrICmp(tok, "*") != 0)
        return STRING();
    if (!IsAtom(tokens.Next(tok), tok, "LIST") || tokens.Next(tok) != TOKENS::OPEN)
        return STRING();
    int kind;
    while ((kind = tokens.Next(tok)) != TOKENS::CLOSE)
        if (kind == TOKENS::END)
            return STRING();
    kind = tokens.Next(tok);                    // the delimiter: a quoted string or NIL
    if (kind != TOKENS::QUOTED && !IsAtom(kind, tok, "NIL"))
        return STRING();
    kind = tokens.Next(tok);
    if (kind == TOKENS::END || kind == TOKENS::OPEN || kind == TOKENS::CLOSE || tok.Length() == 0)
        return STRING();
    return tok;
}

int IMAP::SearchNumbers(const IMAPLINE& line, STRING& numbers)
{
    numbers = "";
    const char* t = line.Text;
    int len = line.Text.Length();
    if (len < 8 || _strnicmp(t, "* SEARCH", 8) != 0 || (len > 8 && t[8] != ' '))
        return 0;
    if (line.Literals.NumItems())
        return -1;
    for (int k = 8; k < len; k++)
        if (t[k] != ' ' && (t[k] < '0' || t[k] > '9'))
            return -1;
    // As a sequence set: the numbers joined by commas, sized first and written in one walk.
    int digits = 0, count = 0;
    for (int k = 8; k < len; k++)
        if (t[k] != ' ') {
            digits++;
            count += t[k - 1] == ' ';
        }
    if (count == 0)
        return 1;
    int size = digits + count - 1;
    numbers.Make(size);
    if (numbers.Length() != size) {
        numbers = "";
        return -1;
    }
    char* out = numbers.Buffer;
    for (int k = 8; k < len; k++) {
        if (t[k] == ' ')
            continue;
        if (t[k - 1] == ' ' && out > numbers.Buffer)
            *out++ = ',';
        *out++ = t[k];
    }
    *out = 0;
    return 1;
}

int IMAP::QuoteArg(const STRING& value, STRING& out)
{
    int len = value.Length();
    const char* s = value.NotNull() ? (const char*)value : "";
    int alnum = len > 0;
    for (int i = 0; i < len; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c == 0 || c == '\r' || c == '\n' || c >= 0x80)
            return 0;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            alnum = 0;
    }
    if (alnum) {
        out = value;
        return 1;
    }
    out = "\"";
    for (int i = 0; i < len; i++) {
        if (s[i] == '"' || s[i] == '\\')
            out += "\\";
        out.AppendBytes(s + i, 1);
    }
    out += "\"";
    return 1;
}

// ---- IMAPCOMMAND ----

IMAPCOMMAND::IMAPCOMMAND(const char* text, int secret) : Secret(secret)
{
    Pieces.Add(STRING(text ? text : ""));
}

IMAPCOMMAND& IMAPCOMMAND::Add(const char* text)
{
    *Pieces.Get(Pieces.NumItems() - 1) += text;
    return *this;
}

IMAPCOMMAND& IMAPCOMMAND::Arg(const STRING& value)
{
    STRING quoted;
    if (IMAP::QuoteArg(value, quoted)) {
        *Pieces.Get(Pieces.NumItems() - 1) += quoted;
    } else {
        Pieces.Get(Pieces.NumItems() - 1)->AppendFormat("{%d}", value.Length());
        Literals.Add(value);
        Pieces.Add(STRING(""));
    }
    return *this;
}
