// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A reader for the part of Turtle that LV2 preset files use: @prefix and PREFIX directives,
// IRIs (relative ones resolved against the file's folder), prefixed names, 'a', blank nodes
// written [ ... ] or _:name, strings (with escapes, a language tag or a datatype), numbers and
// booleans, and the ';' and ',' lists. Collections ( ... ), long strings and @base are refused
// with a message: no preset needs them. Every statement becomes triples of full IRIs; a blank
// node's label carries the base IRI, so that the nodes of two files never meet.

#include <string>
#include <vector>

struct TurtleTerm {
    enum Kind { kIri, kBlank, kLiteral };
    Kind kind = kIri;
    std::string text;      // the IRI, the blank node's label, or the literal's lexical form
    std::string datatype;  // a literal's datatype IRI (xsd:decimal for 0.5); empty for a plain string
    bool operator==(const TurtleTerm& other) const { return kind == other.kind && text == other.text; }
};

struct TurtleTriple {
    TurtleTerm subject;
    std::string predicate;  // an IRI
    TurtleTerm object;
};

class TurtleReader {
public:
    // baseIri: what relative IRIs are resolved against ("file:///folder/"). origin names the
    // text in messages.
    TurtleReader(std::string baseIri, std::string origin);

    // Appends the triples of text; on a syntax error returns false and sets error, naming the
    // origin and the line.
    bool read(const std::string& text, std::vector<TurtleTriple>& triples, std::string& error);

private:
    struct Token {
        enum Kind { kIri, kPrefixed, kBlankLabel, kString, kNumber, kWord, kPunctuation, kEnd };
        Kind kind = kEnd;
        std::string text;
        int line = 0;
    };

    bool tokenize(const std::string& text, std::string& error);
    bool statement(std::vector<TurtleTriple>& triples);
    bool predicateObjects(const TurtleTerm& subject, std::vector<TurtleTriple>& triples);
    bool object(TurtleTerm& term, std::vector<TurtleTriple>& triples);
    bool blankNodeList(TurtleTerm& term, std::vector<TurtleTriple>& triples);
    bool iri(const Token& token, std::string& resolved);
    bool fail(const std::string& message);
    const Token& peek() const { return tokens_[at_]; }
    bool punctuation(const char* text) const;
    bool expect(const char* text);

    std::string base_;
    std::string origin_;
    std::vector<std::pair<std::string, std::string>> prefixes_;
    std::vector<Token> tokens_;
    std::size_t at_ = 0;
    int blanks_ = 0;
    std::string error_;
};
