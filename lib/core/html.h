// Small HTML helpers on 8-bit text (code page 1252 for the entities); they never fail.
// A tag runs from "<" to the ">" that ends it; a quote (" or ') opened inside a tag keeps
// every ">" from ending a tag until the same quote turns up inside a later tag.
#pragma once
#include "lib/core/strings.h"

class STRINGARRAY;

// Decodes the fixed table of entities (umlauts, szlig, nbsp, amp, gt, lt, quot) in place.
void DecodeHtmlEntities(STRING& text);
// text: everything outside tags, entities decoded, bytes 0xFF removed (stays the null STRING
// when there is none); every complete tag is appended to tags.
void SplitHtml(const char* html, STRING& text, STRINGARRAY& tags);
// Calls visit with every complete tag of html in order, as SplitHtml would append it to tags
// (length bytes at tag, which live during the call only), without making the text or the
// list.
void EachHtmlTag(const char* html, void (*visit)(const char* tag, int length, void* context),
                 void* context);
// Plain-text rendering: white space collapsed, line breaks for br, p, tr, li, /ul, /title,
// "[image=alt]" markers when images is not 0, wrapped at the first blank 77 bytes on.
void HtmlToText(const char* html, STRING& text, STRINGARRAY& tags, int images);
// The text without its "<!-- ... -->" comments; an unclosed comment drops the rest.
STRING RemoveHtmlComments(const char* text);
// Value of " name=" (case ignored) in text, quoted or up to the next blank; empty when absent.
STRING& GetAttributeValue(STRING& out, const char* text, const char* name);
