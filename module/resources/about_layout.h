// The about box as a layout text (resource type EXVW): an element tree, and the
// text the host reads. An element is a keyword, its attributes in parentheses,
// then its children in braces or, for a leaf, a semicolon. The text is indented
// with tabs and has no line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "about_text.h"
#include "resources/byte_writer.h"

namespace plugin {

// Builds the about box's layout text at compile time from a constant tree. Elements refer to their
// attributes and children through spans over constexpr arrays, so each array stands above the
// element that uses it, and the dialog comes last. AboutLayoutBytes writes a marker, walks the
// tree recursively into a ResourceBytes and ends with a zero byte. A full buffer and a stray quote
// both raise the same failed flag, which the closing static_assert checks.
struct LayoutAttribute {
  std::string_view name;
  std::string_view value;
  bool quoted = false;  // a text value, in single quotes
};

struct LayoutElement {
  std::string_view keyword;
  std::span<const LayoutAttribute> attributes;
  std::span<const LayoutElement> children = {};  // none: a leaf
};

constexpr LayoutAttribute kTitleAttributes[] = {{"name", "$$$/Orvel/AboutBoxName=" ORVEL_TITLE, true}};
// The version is part of the localisation key as well as of the default text, so a new version
// number also changes the key: VersionString/1.0.0=Version 1.0.0.
constexpr LayoutAttribute kVersionAttributes[] = {
    {"name", "$$$/VantorPlugin/VersionString/" ORVEL_VERSION_TEXT "=" ORVEL_VERSION_LINE, true}};
constexpr LayoutAttribute kLegalAttributes[] = {{"name", "$$$/private/Orvel/Static/Line2=" ORVEL_LEGAL_NOTICE, true}};
constexpr LayoutAttribute kAuthorAttributes[] = {{"name", "$$$/Orvel/Static/Line3=" ORVEL_CREDIT_AUTHOR, true}};
constexpr LayoutAttribute kOriginAttributes[] = {{"name", "$$$/Orvel/Static/Line4=" ORVEL_CREDIT_ORIGIN, true}};

constexpr LayoutElement kTitleRow[] = {
    {"static_text", kTitleAttributes},
    {"static_text", kVersionAttributes},
};

constexpr LayoutAttribute kRowAttributes[] = {{"placement", "place_row"}};

constexpr LayoutElement kAboutLines[] = {
    {"group", kRowAttributes, kTitleRow},
    {"static_text", kLegalAttributes},
    {"static_text", kAuthorAttributes},
    {"static_text", kOriginAttributes},
};

constexpr LayoutAttribute kUserItemAttributes[] = {
    {"placement", "place_column"},
    {"reverse", "false"},
    {"slot", "0"},
    {"child_horizontal", "align_center"},
};

constexpr LayoutElement kUserItem[] = {{"user_item", kUserItemAttributes, kAboutLines}};

constexpr LayoutAttribute kDialogAttributes[] = {
    {"placement", "place_column"},
    {"child_horizontal", "align_center"},
    {"name", "$$$/Orvel/DialogName/AboutOrvel=About Orvel and Difference Orvel", true},
    {"win_dialog_type", "standard_plugin_about"},
};

constexpr LayoutElement kAboutDialog = {"dialog", kDialogAttributes, kUserItem};

// WriteInt16 puts the low byte first, so the resource starts with FD FF.
constexpr std::uint16_t kLayoutTextMarker = 0xFFFD;

constexpr void WriteTabs(ResourceBytes& out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) WriteByte(out, '\t');
}

// Writes an element, then its children one level deeper; depth only sets the number of tabs. The
// title row's group is at depth 2, so its two leaves get three tabs each and its closing brace
// gets two.
constexpr void WriteLayoutElement(ResourceBytes& out, const LayoutElement& element, std::int32_t depth) {
  WriteRaw(out, element.keyword);
  WriteRaw(out, "(");
  for (std::size_t i = 0; i < element.attributes.size(); ++i) {
    const LayoutAttribute& attribute = element.attributes[i];
    if (i > 0) WriteRaw(out, ", ");
    WriteRaw(out, attribute.name);
    WriteRaw(out, ": ");
    if (attribute.quoted) WriteRaw(out, "'");
    WriteRaw(out, attribute.value);
    if (attribute.quoted) WriteRaw(out, "'");
  }
  WriteRaw(out, ")");
  if (element.children.empty()) {
    WriteRaw(out, ";");
    return;
  }
  WriteRaw(out, " {");
  for (const LayoutElement& child : element.children) {
    WriteTabs(out, depth + 1);
    WriteLayoutElement(out, child, depth + 1);
  }
  WriteTabs(out, depth);
  WriteRaw(out, "}");
}

// A quote inside a quoted value would end it early.
constexpr bool QuotedValuesAreClean(const LayoutElement& element) {
  for (const LayoutAttribute& attribute : element.attributes)
    if (attribute.quoted && attribute.value.find('\'') != std::string_view::npos) return false;
  for (const LayoutElement& child : element.children)
    if (!QuotedValuesAreClean(child)) return false;
  return true;
}

constexpr ResourceBytes AboutLayoutBytes() {
  ResourceBytes out;
  WriteInt16(out, kLayoutTextMarker);
  WriteLayoutElement(out, kAboutDialog, 0);
  WriteByte(out, 0);
  // Only ever raises the flag, so an overflow recorded during writing is kept.
  if (!QuotedValuesAreClean(kAboutDialog)) out.failed = true;
  return out;
}

// Marker, text and final zero must fit kResourceCapacity, 1024 bytes; longer texts stop
// compilation here instead of giving a cut-off resource.
static_assert(!AboutLayoutBytes().failed);

}  // namespace plugin
