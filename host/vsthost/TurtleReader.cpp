// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/vsthost/TurtleReader.h"

#include <cctype>
#include <cstdlib>

namespace {

// Turns Turtle text into triples in two passes: tokenize splits the whole text into tokens_, then
// a recursive descent, from statement through predicateObjects and object to blankNodeList,
// appends a triple for each object it reads. The parsing methods share the position at_, the
// declared prefixes_ and the message error_, and pass a failure up as false. The token list ends
// with a kEnd token that no method steps past, so peek needs no bounds check. Names are resolved
// while they are parsed, so a prefix has to be declared before its first use.
constexpr const char* kRdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* kXsd = "http://www.w3.org/2001/XMLSchema#";

bool isNameCharacter(char c)
{
    // The colon counts, so that lv2:name comes out as one token. Bytes from 0x80 up belong to
    // UTF-8 sequences and are taken as they are. The cast matters: isalnum is undefined for a
    // negative char.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':' || c == '.' ||
           static_cast<unsigned char>(c) >= 0x80;
}

void appendUtf8(std::string& text, unsigned long code)
{
    // The lead byte's high bits tell the length and each following byte carries six bits. For 0xE9
    // the second case gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool sameWordIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both have to end together: "pre" against "prefix" leaves the loop without a mismatch and is
    // refused here.
    return i == a.size() && b[i] == 0;
}

}  // namespace

TurtleReader::TurtleReader(std::string baseIri, std::string origin) : base_(std::move(baseIri)), origin_(std::move(origin))
{
}

bool TurtleReader::fail(const std::string& message)
{
    // The line comes from the token at at_, so a check has to call this before it steps past the
    // token at fault. A message already set is kept.
    if (error_.empty())
        error_ = origin_ + " line " + std::to_string(peek().line) + ": " + message;
    return false;
}

bool TurtleReader::punctuation(const char* text) const
{
    // The kind is compared as well, or a string literal holding ";" would pass for punctuation.
    return peek().kind == Token::kPunctuation && peek().text == text;
}

// Steps past the token only on a match; otherwise at_ stays, so that the message shows what was
// found and on which line.
bool TurtleReader::expect(const char* text)
{
    if (!punctuation(text))
        return fail(std::string("expected '") + text + "', not '" + peek().text + "'");
    ++at_;
    return true;
}

bool TurtleReader::read(const std::string& text, std::vector<TurtleTriple>& triples, std::string& error)
{
    error_.clear();
    // tokenize writes to error itself, since fail takes its line from a token. A character it
    // refuses anywhere in the text stops the read before a triple is added; after an error in
    // statement, the triples appended so far stay in the vector.
    if (!tokenize(text, error))
        return false;
    at_ = 0;
    while (peek().kind != Token::kEnd)
        if (!statement(triples)) {
            error = error_;
            return false;
        }
    return true;
}

bool TurtleReader::tokenize(const std::string& text, std::string& error)
{
    tokens_.clear();
    int line = 1;
    std::size_t i = 0;
    auto failAt = [&](const std::string& message) {
        error = origin_ + " line " + std::to_string(line) + ": " + message;
        return false;
    };
    // i is the next unread byte; each branch has to leave it past what it used, or the loop would
    // not end.
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            // Stops on the line end without taking it, so that the branch above counts the line.
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        Token token;
        token.line = line;
        if (c == '<') {
            // Stops at whichever comes first, so an IRI left open on its line is an error and does
            // not run on to a later '>'.
            std::size_t end = text.find_first_of(">\n\\", i + 1);
            if (end == std::string::npos || text[end] != '>')
                return failAt("an IRI without its '>' (or with an escape, which presets do not need)");
            token.kind = Token::kIri;
            token.text = text.substr(i + 1, end - i - 1);
            i = end + 1;
        } else if (c == '"' || c == '\'') {
            // An empty string has only two quotes, so it does not match unless a third follows
            // directly.
            if (text.compare(i, 3, std::string(3, c)) == 0)
                return failAt("a long string (\"\"\"), which presets do not need");
            token.kind = Token::kString;
            // i starts after the opening quote and ends on the closing one, which the ++i after
            // the loop skips.
            for (++i;; ++i) {
                if (i >= text.size() || text[i] == '\n')
                    return failAt("a string without its closing quote");
                if (text[i] == c)
                    break;
                if (text[i] != '\\') {
                    token.text += text[i];
                    continue;
                }
                // i moves to the escape's letter, and the loop's own ++i then passes it. A
                // backslash at the very end gives 0, which the default case refuses.
                char escaped = i + 1 < text.size() ? text[++i] : 0;
                switch (escaped) {
                case 't': token.text += '\t'; break;
                case 'n': token.text += '\n'; break;
                case 'r': token.text += '\r'; break;
                case 'b': token.text += '\b'; break;
                case 'f': token.text += '\f'; break;
                case '"': case '\'': case '\\': token.text += escaped; break;
                case 'u': case 'U': {
                    std::size_t digits = escaped == 'u' ? 4 : 8;
                    std::string hex = text.substr(i + 1, digits);
                    char* end = nullptr;
                    unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                    // The size differs when the text ends too soon; *end is not 0 when strtoul
                    // stopped early, as at the G of 00G1.
                    if (hex.size() != digits || *end != 0)
                        return failAt("a bad \\u escape in a string");
                    appendUtf8(token.text, code);
                    i += digits;
                    break;
                }
                default: return failAt(std::string("an unknown escape '\\") + escaped + "' in a string");
                }
            }
            ++i;
        } else if (c == '@') {
            // Directives such as @prefix and language tags such as @en-GB both become words that
            // keep their '@'; the parser tells them apart by where they stand.
            std::size_t end = i + 1;
            while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
                ++end;
            token.kind = Token::kWord;
            token.text = text.substr(i, end - i);
            i = end;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                   (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            std::size_t end = i;
            if (text[end] == '+' || text[end] == '-')
                ++end;
            bool digits = false;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                ++end;
                digits = true;
            }
            bool point = false;
            // A point belongs to the number only with a digit after it: 0.5 is taken whole, while
            // "10." gives 10 and leaves the point to end the statement.
            if (end + 1 < text.size() && text[end] == '.' && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
                point = true;
                ++end;
                while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
                    ++end;
                    digits = true;
                }
            }
            bool exponent = false;
            if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
                std::size_t mark = end + 1;
                if (mark < text.size() && (text[mark] == '+' || text[mark] == '-'))
                    ++mark;
                // end moves on only if a digit follows the mark, so "2e" gives the integer 2 and
                // leaves the e for the next token.
                if (mark < text.size() && std::isdigit(static_cast<unsigned char>(text[mark]))) {
                    exponent = true;
                    end = mark;
                    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                        ++end;
                }
            }
            // Reached by a sign with no digits after it.
            if (!digits)
                return failAt("'" + text.substr(i, 1) + "' where a number or a name should be");
            token.kind = Token::kNumber;
            token.text = text.substr(i, end - i);
            // The datatype, after a space: integer, decimal or double.
            token.text += exponent ? " double" : point ? " decimal" : " integer";
            i = end;
        } else if (c == '^' && i + 1 < text.size() && text[i + 1] == '^') {
            token.kind = Token::kPunctuation;
            token.text = "^^";
            i += 2;
        } else if (c == '[' || c == ']' || c == ';' || c == ',' || c == '.' || c == '(' || c == ')') {
            // A point with a digit after it has gone to the number branch above, so one that
            // arrives here is a full stop.
            token.kind = Token::kPunctuation;
            token.text = std::string(1, c);
            ++i;
        } else if (isNameCharacter(c)) {
            std::size_t end = i;
            while (end < text.size() && isNameCharacter(text[end]))
                ++end;
            // A point may stand inside a name but not end it: "lv2:a." gives lv2:a, and the point
            // becomes the next token.
            while (end > i + 1 && text[end - 1] == '.')  // a statement's full stop
                --end;
            token.text = text.substr(i, end - i);
            // A blank label has a colon too, so "_:" is tested first. Names without a colon, such
            // as a, true or PREFIX, are words.
            token.kind = token.text.compare(0, 2, "_:") == 0              ? Token::kBlankLabel
                       : token.text.find(':') != std::string::npos ? Token::kPrefixed
                                                                   : Token::kWord;
            i = end;
        } else {
            return failAt(std::string("an unexpected character '") + c + "'");
        }
        tokens_.push_back(token);
    }
    // Its kind is kEnd by default. The line lets fail name a place when the text stops in the
    // middle of a statement.
    Token end;
    end.line = line;
    tokens_.push_back(end);
    return true;
}

// Leaves at_ alone: callers step past the token once this succeeds, so that a failure is reported
// on the token's own line.
bool TurtleReader::iri(const Token& token, std::string& resolved)
{
    if (token.kind == Token::kIri) {
        const std::string& text = token.text;
        std::size_t colon = text.find(':');
        // A scheme's colon comes before any of / ? #. In "urn:a" none of these is found and npos
        // is larger than colon; in "a/b:c" the slash comes first, so the IRI is relative.
        if (colon != std::string::npos && text.find_first_of("/?#") > colon)
            resolved = text;  // absolute: it has a scheme
        else if (text.empty() || text[0] == '#')
            resolved = base_.substr(0, base_.find('#')) + text;
        else if (text[0] == '/')
            return fail("an IRI from the root ('" + text + "'), which presets do not need");
        else
            resolved = base_.substr(0, base_.find_last_of('/') + 1) + text;
        return true;
    }
    if (token.kind == Token::kPrefixed) {
        // The first colon splits the name; later ones stay in the local part.
        std::size_t colon = token.text.find(':');
        std::string prefix = token.text.substr(0, colon);
        for (const auto& [name, value] : prefixes_)
            if (name == prefix) {
                resolved = value + token.text.substr(colon + 1);
                return true;
            }
        return fail("the prefix '" + prefix + ":' is not declared");
    }
    return fail("expected an IRI, not '" + token.text + "'");
}

bool TurtleReader::statement(std::vector<TurtleTriple>& triples)
{
    // This reference stays good after at_ moves, because parsing does not change tokens_.
    const Token& first = peek();
    if (first.kind == Token::kWord && (first.text == "@prefix" || sameWordIgnoringCase(first.text, "prefix"))) {
        bool sparql = first.text[0] != '@';
        ++at_;
        const Token& name = peek();
        // The first colon has to be the last character: "lv2:" passes, as does ":" for the empty
        // prefix, but "lv2:a" and "a:b:" do not.
        if (name.kind != Token::kPrefixed || name.text.back() != ':' || name.text.find(':') + 1 != name.text.size())
            return fail("expected a prefix name such as 'lv2:', not '" + name.text + "'");
        ++at_;
        std::string value;
        if (peek().kind != Token::kIri)
            return fail("expected the prefix's <IRI>, not '" + peek().text + "'");
        if (!iri(peek(), value))
            return false;
        ++at_;
        prefixes_.emplace_back(name.text.substr(0, name.text.size() - 1), value);
        // The PREFIX form ends without a full stop, the @prefix form needs one.
        return sparql || expect(".");
    }
    if (first.kind == Token::kWord && (first.text == "@base" || sameWordIgnoringCase(first.text, "base")))
        return fail("a base directive, which presets do not need");

    TurtleTerm subject;
    if (punctuation("[")) {
        if (!blankNodeList(subject, triples))
            return false;
        // "[ ... ] ." is a whole statement, its triples already added; without the full stop the
        // node is the subject of the predicates that follow.
        if (punctuation("."))
            return expect(".");
    } else if (first.kind == Token::kBlankLabel) {
        // object builds a label in the same way, so that _:x is one node as subject and as object.
        subject = {TurtleTerm::kBlank, base_ + " " + first.text, ""};
        ++at_;
    } else {
        subject.kind = TurtleTerm::kIri;
        if (!iri(first, subject.text))
            return false;
        ++at_;
    }
    return predicateObjects(subject, triples) && expect(".");
}

bool TurtleReader::predicateObjects(const TurtleTerm& subject, std::vector<TurtleTriple>& triples)
{
    for (;;) {
        std::string predicate;
        // Only as a predicate does the word a stand for rdf:type; elsewhere iri refuses it.
        if (peek().kind == Token::kWord && peek().text == "a")
            predicate = kRdfType;
        else if (!iri(peek(), predicate))
            return false;
        ++at_;
        for (;;) {
            TurtleTerm value;
            if (!object(value, triples))
                return false;
            // A nested [ ... ] has added its own triples during object, so they come before the
            // triple that links to it.
            triples.push_back({subject, predicate, value});
            if (!punctuation(","))
                break;
            ++at_;
        }
        // The token that ends the list is left for the caller, which checks that it is the '.' or
        // ']' it needs.
        if (!punctuation(";"))
            return true;
        // Several ';' in a row, or one before the closing '.' or ']', are allowed; without this
        // the loop would demand another predicate.
        while (punctuation(";"))
            ++at_;
        if (punctuation(".") || punctuation("]"))
            return true;
    }
}

bool TurtleReader::blankNodeList(TurtleTerm& term, std::vector<TurtleTriple>& triples)
{
    if (!expect("["))
        return false;
    // The counter gives each [ ... ] a label of its own, and the brackets keep it apart from the
    // _: labels. It is set before predicateObjects, which needs it as the subject.
    term = {TurtleTerm::kBlank, base_ + " [" + std::to_string(++blanks_) + "]", ""};
    // "[]" is handled here because predicateObjects asks for at least one predicate.
    if (punctuation("]")) {
        ++at_;
        return true;
    }
    return predicateObjects(term, triples) && expect("]");
}

bool TurtleReader::object(TurtleTerm& term, std::vector<TurtleTriple>& triples)
{
    const Token& token = peek();
    if (punctuation("["))
        return blankNodeList(term, triples);
    if (punctuation("("))
        return fail("a collection ( ... ), which presets do not need");
    if (token.kind == Token::kBlankLabel) {
        term = {TurtleTerm::kBlank, base_ + " " + token.text, ""};
        ++at_;
        return true;
    }
    if (token.kind == Token::kNumber) {
        // "0.5 decimal" splits into the text 0.5 and the datatype kXsd + "decimal".
        std::size_t space = token.text.find(' ');
        term = {TurtleTerm::kLiteral, token.text.substr(0, space), kXsd + token.text.substr(space + 1)};
        ++at_;
        return true;
    }
    if (token.kind == Token::kWord && (token.text == "true" || token.text == "false")) {
        term = {TurtleTerm::kLiteral, token.text, std::string(kXsd) + "boolean"};
        ++at_;
        return true;
    }
    if (token.kind == Token::kString) {
        term = {TurtleTerm::kLiteral, token.text, ""};
        ++at_;
        if (peek().kind == Token::kWord && peek().text[0] == '@') {
            ++at_;  // a language tag: the literal is a plain string
        } else if (punctuation("^^")) {
            ++at_;
            // <IRI> and prefixed datatypes both end up as full IRIs, the form that numbers and
            // booleans get.
            if (!iri(peek(), term.datatype))
                return false;
            ++at_;
        }
        return true;
    }
    // What is left has to be an IRI or a prefixed name; iri refuses the rest, a '.' in place of an
    // object included.
    term.kind = TurtleTerm::kIri;
    if (!iri(token, term.text))
        return false;
    ++at_;
    return true;
}
