// The answer and request blocks of the feature interfaces, described as data,
// and a reader for them that needs nothing but this header (C99 or C++17).
//
// A block is a token stream: every value is one token, its one-byte tag, for
// texts and byte strings a 4-byte little-endian length, the payload (integers
// little-endian) and the terminator '|'. A block's layout names its columns
// in order; a repeated layout starts with a Cardinal row count, then that many
// rows. Each zvf_block_layout below is one block kind; the library's own
// writer and the service's take the same descriptions, so what this reader
// accepts is what they write.
//
// Reading never trusts the block: every length and count is checked against
// the bytes that are left, a token of another type than its column is refused,
// and no function reads outside [data, data + size). Bytes after a block's
// last row are not read.
//
// Example (C): the fonts of a view's first set.
//
//     zvf_block_reader reader;
//     zvf_block_value row[4];
//     if (zvf_block_open(&reader, &zvf_block_font_list, set1, set1Size) == ZVF_BLOCK_OK) {
//       while (zvf_block_next_row(&reader, row) == ZVF_BLOCK_OK) {
//         printf("%u active=%d\n", row[0].cardinal, row[3].boolean);
//       }
//     }
#ifndef FONTLIBAPI_BLOCKS_H
#define FONTLIBAPI_BLOCKS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

// The storage of the descriptions: constants of each translation unit (no
// symbol of them leaves a program or library, so a host's copy and the
// library's never meet), usable in constant expressions in C++.
#ifdef __cplusplus
#define ZVF_BLOCK_TABLE static constexpr
#else
#define ZVF_BLOCK_TABLE static const
#endif

// The value of "SREQ"'s kind (IFontLibSummaryGenerator): counts over fonts,
// answered with a zvf_block_summary.
#define ZVF_SUMMARY_COUNTS 1
// The value of "SREQ"'s kind: what the first font's file says, answered with a
// zvf_block_font_file_summary.
#define ZVF_SUMMARY_FONT_FILE 2
// The embedding column of a font file summary when the font has no OS/2 table.
#define ZVF_EMBEDDING_UNKNOWN 0xFFFFFFFFu

// A Cardinal column: one 'c' token, unsigned 32-bit.
#define ZVF_COLUMN_CARDINAL 'c'
// An Integer column: one 'i' token, signed 32-bit.
#define ZVF_COLUMN_INTEGER 'i'
// A Boolean column: one 'b' token, one byte (non-zero: true).
#define ZVF_COLUMN_BOOLEAN 'b'
// A text column: one 'U' token, UTF-16 little-endian.
#define ZVF_COLUMN_TEXT 'U'
// A byte-string column: one 'r' token (a picture, or a nested block).
#define ZVF_COLUMN_BYTES 'r'
// A list of ids: a 'c' count, then one 'c' token per id.
#define ZVF_COLUMN_IDS 'n'
// A list of texts: a 'c' count, then one 'U' token per text.
#define ZVF_COLUMN_TEXTS 't'

// One block kind (defined below).
typedef struct zvf_block_layout zvf_block_layout;

// One column of a block: its name and one of the ZVF_COLUMN_ types.
typedef struct zvf_block_column {
  const char* name;                // the column's name, as docs and tools show it
  int type;                        // ZVF_COLUMN_CARDINAL ... ZVF_COLUMN_TEXTS
  const zvf_block_layout* nested;  // a byte string holding a block of this layout; else null
} zvf_block_column;

// One block kind: its columns, once per row.
struct zvf_block_layout {
  const char* name;                 // the block's name ("font list")
  bool repeated;                    // a Cardinal row count first, then the rows; else exactly one row
  uint32_t column_count;            // the number of columns
  const zvf_block_column* columns;  // column_count columns, in stream order
};

// The column count and columns of a layout, from its column array.
#define ZVF_BLOCK_COLUMNS_(array) (uint32_t)(sizeof(array) / sizeof((array)[0])), array

// Font list (views, set 1): id, family, style, active.
ZVF_BLOCK_TABLE zvf_block_column zvf_font_list_columns[] = {
    {"id", ZVF_COLUMN_CARDINAL, NULL}, {"family", ZVF_COLUMN_TEXT, NULL},
    {"style", ZVF_COLUMN_TEXT, NULL},  {"active", ZVF_COLUMN_BOOLEAN, NULL}};
// The fonts of a view ("VRDY" set 1).
// Example: c 1 | c 7 | U "Arial" | U "Bold" | b 1 | (one font, 7, active)
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_list = {"font list", true, ZVF_BLOCK_COLUMNS_(zvf_font_list_columns)};

// Text: one text.
ZVF_BLOCK_TABLE zvf_block_column zvf_text_columns[] = {{"text", ZVF_COLUMN_TEXT, NULL}};
// One text: a view's name ("VRDY" set 2) or source.
// Example: U "Active" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_text = {"text", false, ZVF_BLOCK_COLUMNS_(zvf_text_columns)};
// A list of texts: the view names of a section ("VLST").
// Example: c 2 | U "Headings" | U "Body" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_text_list = {"text list", true, ZVF_BLOCK_COLUMNS_(zvf_text_columns)};

// Group list: id, parent (0: top level), name, the group's fonts.
ZVF_BLOCK_TABLE zvf_block_column zvf_group_list_columns[] = {{"id", ZVF_COLUMN_INTEGER, NULL},
                                                             {"parent", ZVF_COLUMN_INTEGER, NULL},
                                                             {"name", ZVF_COLUMN_TEXT, NULL},
                                                             {"fonts", ZVF_COLUMN_IDS, NULL}};
// The groups, as every group manager answer ("LRDY") carries them.
// Example: c 1 | i 3 | i 0 | U "Display" | c 2 | c 1 | c 4 | (group 3 with fonts 1 and 4)
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_group_list = {"group list", true, ZVF_BLOCK_COLUMNS_(zvf_group_list_columns)};

// Group description: id (0 for a new group), parent, name.
ZVF_BLOCK_TABLE zvf_block_column zvf_group_description_columns[] = {
    {"id", ZVF_COLUMN_INTEGER, NULL}, {"parent", ZVF_COLUMN_INTEGER, NULL}, {"name", ZVF_COLUMN_TEXT, NULL}};
// A group to add or change (AddGroup, ModGroup).
// Example: i 0 | i 3 | U "Serif" | (a new group inside group 3)
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_group_description = {"group description", false,
                                                                ZVF_BLOCK_COLUMNS_(zvf_group_description_columns)};

// Group fonts: the group, the fonts.
ZVF_BLOCK_TABLE zvf_block_column zvf_group_fonts_columns[] = {{"group", ZVF_COLUMN_INTEGER, NULL},
                                                              {"fonts", ZVF_COLUMN_IDS, NULL}};
// Fonts to put into or take out of a group (AddToGroup, DelFromGroup).
// Example: i 3 | c 2 | c 1 | c 4 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_group_fonts = {"group fonts", false, ZVF_BLOCK_COLUMNS_(zvf_group_fonts_columns)};

// Moved group fonts: the group they leave, the group, the fonts.
ZVF_BLOCK_TABLE zvf_block_column zvf_group_fonts_moved_columns[] = {
    {"source group", ZVF_COLUMN_INTEGER, NULL}, {"group", ZVF_COLUMN_INTEGER, NULL}, {"fonts", ZVF_COLUMN_IDS, NULL}};
// Fonts to move from one group to another (MovToGroup).
// Example: i 3 | i 5 | c 1 | c 4 | (font 4 from group 3 to 5)
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_group_fonts_moved = {"group fonts moved", false,
                                                                ZVF_BLOCK_COLUMNS_(zvf_group_fonts_moved_columns)};

// Tag list: name, the number of fonts carrying it.
ZVF_BLOCK_TABLE zvf_block_column zvf_tag_list_columns[] = {{"name", ZVF_COLUMN_TEXT, NULL},
                                                           {"fonts", ZVF_COLUMN_CARDINAL, NULL}};
// The tags ("TAGL" and the other tag list requests).
// Example: c 1 | U "warm" | c 2 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_tag_list = {"tag list", true, ZVF_BLOCK_COLUMNS_(zvf_tag_list_columns)};

// Font tags: fonts, tag names.
ZVF_BLOCK_TABLE zvf_block_column zvf_font_tags_columns[] = {{"fonts", ZVF_COLUMN_IDS, NULL},
                                                            {"tags", ZVF_COLUMN_TEXTS, NULL}};
// Tags to set on, add to or remove from fonts ("TFST", "TFAD", "TFRM").
// Example: c 1 | c 4 | c 2 | U "warm" | U "bookish" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_tags = {"font tags", false, ZVF_BLOCK_COLUMNS_(zvf_font_tags_columns)};

// Font tags list: one font tags block per font.
ZVF_BLOCK_TABLE zvf_block_column zvf_font_tags_list_columns[] = {{"font tags", ZVF_COLUMN_BYTES, &zvf_block_font_tags}};
// The tags of every font that has some ("FTGL").
// Example: c 1 | r (the font tags block of font 4) |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_tags_list = {"font tags list", true,
                                                             ZVF_BLOCK_COLUMNS_(zvf_font_tags_list_columns)};

// Font note: fonts, note.
ZVF_BLOCK_TABLE zvf_block_column zvf_font_note_columns[] = {{"fonts", ZVF_COLUMN_IDS, NULL},
                                                            {"note", ZVF_COLUMN_TEXT, NULL}};
// A note for fonts ("NOTE").
// Example: c 1 | c 4 | U "for headings" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_note = {"font note", false, ZVF_BLOCK_COLUMNS_(zvf_font_note_columns)};

// Library list: id, name, path, font count.
ZVF_BLOCK_TABLE zvf_block_column zvf_library_list_columns[] = {
    {"id", ZVF_COLUMN_INTEGER, NULL}, {"name", ZVF_COLUMN_TEXT, NULL},
    {"path", ZVF_COLUMN_TEXT, NULL},  {"fonts", ZVF_COLUMN_CARDINAL, NULL}};
// The libraries, as every library manager answer carries them.
// Example: c 1 | i 1 | U "Projects" | U "/fonts/projects" | c 12 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_library_list = {"library list", true,
                                                           ZVF_BLOCK_COLUMNS_(zvf_library_list_columns)};

// Library entry: id (0 for a new one), name, path.
ZVF_BLOCK_TABLE zvf_block_column zvf_library_entry_columns[] = {
    {"id", ZVF_COLUMN_INTEGER, NULL}, {"name", ZVF_COLUMN_TEXT, NULL}, {"path", ZVF_COLUMN_TEXT, NULL}};
// A library to add or change ("ADD ", "MOD ").
// Example: i 0 | U "Projects" | U "/fonts/projects" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_library_entry = {"library entry", false,
                                                            ZVF_BLOCK_COLUMNS_(zvf_library_entry_columns)};

// Preview request: font, text, pixel size, width, height (0: what the text needs).
ZVF_BLOCK_TABLE zvf_block_column zvf_preview_request_columns[] = {
    {"font", ZVF_COLUMN_CARDINAL, NULL},  {"text", ZVF_COLUMN_TEXT, NULL},       {"pixel size", ZVF_COLUMN_CARDINAL, NULL},
    {"width", ZVF_COLUMN_CARDINAL, NULL}, {"height", ZVF_COLUMN_CARDINAL, NULL}};
// A preview to draw ("PREQ").
// Example: c 4 | U "Hello" | c 20 | c 0 | c 0 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_preview_request = {"preview request", false,
                                                              ZVF_BLOCK_COLUMNS_(zvf_preview_request_columns)};

// Preview result: font, description (empty: unknown font), width, height, PNG
// picture (empty when none was drawn), error (empty, or why not).
ZVF_BLOCK_TABLE zvf_block_column zvf_preview_result_columns[] = {
    {"font", ZVF_COLUMN_CARDINAL, NULL},  {"description", ZVF_COLUMN_TEXT, NULL}, {"width", ZVF_COLUMN_CARDINAL, NULL},
    {"height", ZVF_COLUMN_CARDINAL, NULL}, {"png", ZVF_COLUMN_BYTES, NULL},        {"error", ZVF_COLUMN_TEXT, NULL}};
// A drawn preview ("PRDY").
// Example: c 4 | U "Arial Bold" | c 58 | c 24 | r (the PNG bytes) | U "" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_preview_result = {"preview result", false,
                                                             ZVF_BLOCK_COLUMNS_(zvf_preview_result_columns)};

// Font ids: one id per row.
ZVF_BLOCK_TABLE zvf_block_column zvf_font_ids_columns[] = {{"id", ZVF_COLUMN_CARDINAL, NULL}};
// Font ids ("SREQ", "RFTS", "UNIG", the "UCHG" notification).
// Example: c 2 | c 1 | c 4 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_ids = {"font ids", true, ZVF_BLOCK_COLUMNS_(zvf_font_ids_columns)};

// Summary: fonts, active fonts, families.
ZVF_BLOCK_TABLE zvf_block_column zvf_summary_columns[] = {
    {"fonts", ZVF_COLUMN_CARDINAL, NULL}, {"active", ZVF_COLUMN_CARDINAL, NULL}, {"families", ZVF_COLUMN_CARDINAL, NULL}};
// Counts over fonts ("SRDY" of kind ZVF_SUMMARY_COUNTS).
// Example: c 6 | c 5 | c 3 | (6 fonts, 5 active, 3 families)
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_summary = {"summary", false, ZVF_BLOCK_COLUMNS_(zvf_summary_columns)};

// Font file summary: font, family, style, glyphs, format, version, embedding
// (OS/2 fsType, or ZVF_EMBEDDING_UNKNOWN), error (empty, or why the file could
// not be read; the other texts are then empty).
ZVF_BLOCK_TABLE zvf_block_column zvf_font_file_summary_columns[] = {
    {"font", ZVF_COLUMN_CARDINAL, NULL},    {"family", ZVF_COLUMN_TEXT, NULL},  {"style", ZVF_COLUMN_TEXT, NULL},
    {"glyphs", ZVF_COLUMN_CARDINAL, NULL},  {"format", ZVF_COLUMN_TEXT, NULL},  {"version", ZVF_COLUMN_TEXT, NULL},
    {"embedding", ZVF_COLUMN_CARDINAL, NULL}, {"error", ZVF_COLUMN_TEXT, NULL}};
// What a font's file says ("SRDY" of kind ZVF_SUMMARY_FONT_FILE).
// Example: c 4 | U "Arial" | U "Bold" | c 1320 | U "TrueType" | U "1.000" | c 8 | U "" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_font_file_summary = {"font file summary", false,
                                                                ZVF_BLOCK_COLUMNS_(zvf_font_file_summary_columns)};

// Plug-in list: id, name, version, installed.
ZVF_BLOCK_TABLE zvf_block_column zvf_plugin_list_columns[] = {
    {"id", ZVF_COLUMN_INTEGER, NULL}, {"name", ZVF_COLUMN_TEXT, NULL},
    {"version", ZVF_COLUMN_TEXT, NULL}, {"installed", ZVF_COLUMN_BOOLEAN, NULL}};
// The plug-ins, as every plug-in manager answer carries them.
// Example: c 1 | i 2 | U "Scanner" | U "1.1" | b 1 |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_plugin_list = {"plug-in list", true, ZVF_BLOCK_COLUMNS_(zvf_plugin_list_columns)};

// Cycle information: cycle number, fonts checked, active fonts, state.
ZVF_BLOCK_TABLE zvf_block_column zvf_cycle_info_columns[] = {
    {"cycle", ZVF_COLUMN_CARDINAL, NULL}, {"fonts checked", ZVF_COLUMN_CARDINAL, NULL},
    {"active fonts", ZVF_COLUMN_CARDINAL, NULL}, {"state", ZVF_COLUMN_TEXT, NULL}};
// The maintenance cycle ("IRDY").
// Example: c 4 | c 100 | c 90 | U "idle" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_cycle_info = {"cycle information", false,
                                                         ZVF_BLOCK_COLUMNS_(zvf_cycle_info_columns)};

// Registry problem list: id, registry value, problem.
ZVF_BLOCK_TABLE zvf_block_column zvf_registry_problem_list_columns[] = {
    {"id", ZVF_COLUMN_CARDINAL, NULL}, {"value", ZVF_COLUMN_TEXT, NULL}, {"problem", ZVF_COLUMN_TEXT, NULL}};
// The registry's problems, as every registry fixer answer carries them.
// Example: c 1 | c 1 | U "Arial (TrueType)" | U "file missing" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_registry_problem_list = {"registry problem list", true,
                                                                    ZVF_BLOCK_COLUMNS_(zvf_registry_problem_list_columns)};

// Ignored font list: id, family, style, reason.
ZVF_BLOCK_TABLE zvf_block_column zvf_ignored_font_list_columns[] = {
    {"id", ZVF_COLUMN_CARDINAL, NULL}, {"family", ZVF_COLUMN_TEXT, NULL},
    {"style", ZVF_COLUMN_TEXT, NULL}, {"reason", ZVF_COLUMN_TEXT, NULL}};
// The ignored fonts, as every ignored-fonts answer carries them.
// Example: c 1 | c 6 | U "Broken" | U "Regular" | U "damaged file" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_ignored_font_list = {"ignored font list", true,
                                                                ZVF_BLOCK_COLUMNS_(zvf_ignored_font_list_columns)};

// Refusal: the mark (always ZVF_REFUSAL_MARK), the reason.
ZVF_BLOCK_TABLE zvf_block_column zvf_refusal_columns[] = {{"mark", ZVF_COLUMN_TEXT, NULL},
                                                          {"reason", ZVF_COLUMN_TEXT, NULL}};
// The answer to a request the service will not carry out (a group or library
// that does not exist, a group moved below itself, a library folder that is
// not there, an unknown plug-in), in place of the list that answer carries
// otherwise: a list begins with a Cardinal, a refusal with a text. Answers of
// the group manager, library manager and plug-in manager can carry one; test
// with zvf_block_is_refusal before reading the list.
// Example: U "refused" | U "no group 9" |
ZVF_BLOCK_TABLE zvf_block_layout zvf_block_refusal = {"refusal", false, ZVF_BLOCK_COLUMNS_(zvf_refusal_columns)};
// The first text of a refusal, in ASCII (the block carries it as UTF-16).
#define ZVF_REFUSAL_MARK "refused"

// Every block kind, for tools that pick one by name.
#ifdef __cplusplus
static constexpr const zvf_block_layout* zvf_block_layouts[] = {
#else
static const zvf_block_layout* const zvf_block_layouts[] = {
#endif
    &zvf_block_font_list,      &zvf_block_text,           &zvf_block_text_list,          &zvf_block_group_list,
    &zvf_block_group_description, &zvf_block_group_fonts, &zvf_block_group_fonts_moved,  &zvf_block_tag_list,
    &zvf_block_font_tags,      &zvf_block_font_tags_list, &zvf_block_font_note,          &zvf_block_library_list,
    &zvf_block_library_entry,  &zvf_block_preview_request, &zvf_block_preview_result,    &zvf_block_font_ids,
    &zvf_block_summary,        &zvf_block_font_file_summary, &zvf_block_plugin_list,     &zvf_block_cycle_info,
    &zvf_block_registry_problem_list, &zvf_block_ignored_font_list, &zvf_block_refusal};
// The number of entries of zvf_block_layouts.
#define ZVF_BLOCK_LAYOUT_COUNT 23

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Results of the reading functions.

// A token or row was read.
#define ZVF_BLOCK_OK 0
// No token or row is left.
#define ZVF_BLOCK_END 1
// The block ends inside a token or before its last row.
#define ZVF_BLOCK_TRUNCATED (-1)
// A token of another type than its column, or an unknown tag.
#define ZVF_BLOCK_BAD_TAG (-2)
// A token not closed by '|'.
#define ZVF_BLOCK_BAD_TERMINATOR (-3)
// A count of more rows or items than the bytes left could hold.
#define ZVF_BLOCK_BAD_COUNT (-4)
// A text of an odd number of bytes.
#define ZVF_BLOCK_BAD_TEXT (-5)
// A null layout or data pointer, or a value array that does not fit.
#define ZVF_BLOCK_BAD_ARGUMENT (-6)

// One token of a stream.
typedef struct zvf_token {
  uint8_t tag;             // the value tag ('c', 'i', 'U', ...)
  const uint8_t* payload;  // the payload's first byte, inside the stream
  uint32_t size;           // the payload's bytes
} zvf_token;

// A cursor over a token stream; the bytes stay the caller's.
typedef struct zvf_token_reader {
  const uint8_t* data;  // the stream
  size_t size;          // its bytes
  size_t pos;           // bytes consumed
} zvf_token_reader;

// One column's value of a row. Pointers point into the block.
typedef struct zvf_block_value {
  int type;              // the column's ZVF_COLUMN_ type
  uint32_t cardinal;     // CARDINAL; for IDS and TEXTS the number of items
  int32_t integer;       // INTEGER
  bool boolean;          // BOOLEAN
  const uint8_t* data;   // TEXT: UTF-16LE (not aligned); BYTES: the bytes; IDS, TEXTS: the items' tokens
  uint32_t size;         // the bytes at data (a text has size / 2 code units)
} zvf_block_value;

// A cursor over the rows of one block.
typedef struct zvf_block_reader {
  const zvf_block_layout* layout;  // the block's kind
  zvf_token_reader tokens;         // the block's tokens
  uint32_t rows;                   // the rows the block announces
  uint32_t rows_read;              // rows read so far
} zvf_block_reader;

// The payload width of a fixed-width tag; -1 for a variable-length tag, -2
// for an unknown one. 'E' is as wide as the builds of this platform write it.
static inline int zvf_token_fixed_size(uint8_t tag) {
  switch (tag) {
    case '0': return 0;
    case 'a': case 'b': case 'B': case 'S': return 1;
    case 's': case 'w': case 'm': return 2;
    case 'c': case 'i': case 'f': return 4;
    case 'I': case 'C': return 8;
#if defined(__i386__) || defined(_M_IX86)
    case 'E': return 10;
#else
    case 'E': return 8;
#endif
    case 'A': case 'U': case 'W': case 'r': case 'x': return -1;
    default: return -2;
  }
}

// A little-endian 32-bit value at p.
static inline uint32_t zvf_load_le32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Starts reading the size bytes at data.
static inline void zvf_token_reader_init(zvf_token_reader* reader, const void* data, size_t size) {
  reader->data = (const uint8_t*)data;
  reader->size = data ? size : 0;
  reader->pos = 0;
}

// Reads the next token into *token: ZVF_BLOCK_OK, ZVF_BLOCK_END at the end of
// the stream, or an error (the reader is then where the token began).
static inline int zvf_token_next(zvf_token_reader* reader, zvf_token* token) {
  size_t left = reader->size - reader->pos;
  const uint8_t* p = reader->data + reader->pos;
  int fixed;
  size_t size;
  size_t header = 1;
  if (left == 0) return ZVF_BLOCK_END;
  fixed = zvf_token_fixed_size(p[0]);
  if (fixed == -2) return ZVF_BLOCK_BAD_TAG;
  if (fixed == -1) {
    if (left < 5) return ZVF_BLOCK_TRUNCATED;
    size = zvf_load_le32(p + 1);
    header = 5;
  } else {
    size = (size_t)fixed;
  }
  if (left - header < size || left - header - size < 1) return ZVF_BLOCK_TRUNCATED;
  if (p[header + size] != '|') return ZVF_BLOCK_BAD_TERMINATOR;
  token->tag = p[0];
  token->payload = p + header;
  token->size = (uint32_t)size;
  reader->pos += header + size + 1;
  return ZVF_BLOCK_OK;
}

// Reads the next token, which must carry tag.
static inline int zvf_token_expect(zvf_token_reader* reader, uint8_t tag, zvf_token* token) {
  size_t start = reader->pos;
  int result = zvf_token_next(reader, token);
  if (result == ZVF_BLOCK_END) return ZVF_BLOCK_TRUNCATED;
  if (result == ZVF_BLOCK_OK && token->tag != tag) {
    reader->pos = start;
    return ZVF_BLOCK_BAD_TAG;
  }
  return result;
}

// The fewest bytes a value of a column's type takes.
static inline size_t zvf_block_column_min_size(int type) {
  return type == ZVF_COLUMN_BOOLEAN ? 3u : 6u;
}

// Reads a Cardinal count of items each at least min_item bytes long.
static inline int zvf_block_read_count(zvf_token_reader* reader, size_t min_item, uint32_t* count) {
  zvf_token token;
  int result = zvf_token_expect(reader, 'c', &token);
  if (result != ZVF_BLOCK_OK) return result;
  *count = zvf_load_le32(token.payload);
  if ((uint64_t)*count * min_item > (uint64_t)(reader->size - reader->pos)) return ZVF_BLOCK_BAD_COUNT;
  return ZVF_BLOCK_OK;
}

// Reads one value of a column's type into *value.
static inline int zvf_block_read_value(zvf_token_reader* reader, int type, zvf_block_value* value) {
  zvf_token token;
  int result;
  uint32_t i;
  value->type = type;
  value->cardinal = 0;
  value->integer = 0;
  value->boolean = false;
  value->data = NULL;
  value->size = 0;
  switch (type) {
    case ZVF_COLUMN_CARDINAL:
    case ZVF_COLUMN_INTEGER:
      result = zvf_token_expect(reader, (uint8_t)type, &token);
      if (result != ZVF_BLOCK_OK) return result;
      value->cardinal = zvf_load_le32(token.payload);
      value->integer = (int32_t)value->cardinal;
      if (type == ZVF_COLUMN_INTEGER) value->cardinal = 0;
      return ZVF_BLOCK_OK;
    case ZVF_COLUMN_BOOLEAN:
      result = zvf_token_expect(reader, 'b', &token);
      if (result != ZVF_BLOCK_OK) return result;
      value->boolean = token.payload[0] != 0;
      return ZVF_BLOCK_OK;
    case ZVF_COLUMN_TEXT:
    case ZVF_COLUMN_BYTES:
      result = zvf_token_expect(reader, (uint8_t)type, &token);
      if (result != ZVF_BLOCK_OK) return result;
      if (type == ZVF_COLUMN_TEXT && token.size % 2 != 0) return ZVF_BLOCK_BAD_TEXT;
      value->data = token.payload;
      value->size = token.size;
      return ZVF_BLOCK_OK;
    case ZVF_COLUMN_IDS:
    case ZVF_COLUMN_TEXTS: {
      size_t start;
      result = zvf_block_read_count(reader, 6, &value->cardinal);
      if (result != ZVF_BLOCK_OK) return result;
      start = reader->pos;
      for (i = 0; i < value->cardinal; ++i) {
        result = zvf_token_expect(reader, type == ZVF_COLUMN_IDS ? 'c' : 'U', &token);
        if (result != ZVF_BLOCK_OK) return result;
        if (type == ZVF_COLUMN_TEXTS && token.size % 2 != 0) return ZVF_BLOCK_BAD_TEXT;
      }
      value->data = reader->data + start;
      value->size = (uint32_t)(reader->pos - start);
      return ZVF_BLOCK_OK;
    }
    default: return ZVF_BLOCK_BAD_ARGUMENT;
  }
}

// Starts reading the size bytes at data as a block of layout: for a repeated
// layout reads and checks the row count.
static inline int zvf_block_open(zvf_block_reader* reader, const zvf_block_layout* layout, const void* data,
                                 size_t size) {
  size_t min_row = 0;
  uint32_t i;
  if (!reader || !layout || (!data && size != 0)) return ZVF_BLOCK_BAD_ARGUMENT;
  reader->layout = layout;
  reader->rows = 1;
  reader->rows_read = 0;
  zvf_token_reader_init(&reader->tokens, data, size);
  if (!layout->repeated) return ZVF_BLOCK_OK;
  for (i = 0; i < layout->column_count; ++i) min_row += zvf_block_column_min_size(layout->columns[i].type);
  return zvf_block_read_count(&reader->tokens, min_row, &reader->rows);
}

// Reads the next row into values[0 .. layout->column_count - 1]: ZVF_BLOCK_OK,
// ZVF_BLOCK_END after the last row, or an error.
static inline int zvf_block_next_row(zvf_block_reader* reader, zvf_block_value* values) {
  uint32_t i;
  int result;
  if (!reader || !values || !reader->layout) return ZVF_BLOCK_BAD_ARGUMENT;
  if (reader->rows_read >= reader->rows) return ZVF_BLOCK_END;
  for (i = 0; i < reader->layout->column_count; ++i) {
    result = zvf_block_read_value(&reader->tokens, reader->layout->columns[i].type, &values[i]);
    if (result != ZVF_BLOCK_OK) return result;
  }
  ++reader->rows_read;
  return ZVF_BLOCK_OK;
}

// The next item of an IDS or TEXTS value: *cursor starts at 0 and advances;
// ZVF_BLOCK_OK with the item in *item (a CARDINAL or TEXT value), or
// ZVF_BLOCK_END after the last one.
static inline int zvf_block_next_item(const zvf_block_value* list, size_t* cursor, zvf_block_value* item) {
  zvf_token_reader reader;
  int result;
  if (!list || !cursor || !item || (list->type != ZVF_COLUMN_IDS && list->type != ZVF_COLUMN_TEXTS)) {
    return ZVF_BLOCK_BAD_ARGUMENT;
  }
  zvf_token_reader_init(&reader, list->data, list->size);
  if (*cursor > reader.size) return ZVF_BLOCK_BAD_ARGUMENT;
  reader.pos = *cursor;
  if (reader.pos == reader.size) return ZVF_BLOCK_END;
  result = zvf_block_read_value(&reader, list->type == ZVF_COLUMN_IDS ? ZVF_COLUMN_CARDINAL : ZVF_COLUMN_TEXT, item);
  if (result == ZVF_BLOCK_OK) *cursor = reader.pos;
  return result;
}

// The text of a TEXT value, code unit index (index < value->size / 2).
static inline uint16_t zvf_block_text_unit(const zvf_block_value* value, uint32_t index) {
  return (uint16_t)(value->data[2 * index] | (value->data[2 * index + 1] << 8));
}

// Whether the size bytes at data are a refusal (zvf_block_refusal) rather
// than the block the answer carries otherwise: true with the reason's value
// in *reason (when reason is not null; it points into the block), false for
// any other block, a broken one included.
static inline bool zvf_block_is_refusal(const void* data, size_t size, zvf_block_value* reason) {
  static const char mark[] = ZVF_REFUSAL_MARK;
  zvf_block_reader reader;
  zvf_block_value values[2];
  uint32_t i;
  if (zvf_block_open(&reader, &zvf_block_refusal, data, size) != ZVF_BLOCK_OK) return false;
  if (zvf_block_next_row(&reader, values) != ZVF_BLOCK_OK) return false;
  if (values[0].size != 2 * (sizeof mark - 1)) return false;
  for (i = 0; i < sizeof mark - 1; ++i) {
    if (zvf_block_text_unit(&values[0], i) != (uint16_t)(unsigned char)mark[i]) return false;
  }
  if (reason) *reason = values[1];
  return true;
}

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // FONTLIBAPI_BLOCKS_H
