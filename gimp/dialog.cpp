/*
 * Shows a modal dialog for picking seed and style while a scaled-down preview follows. ShowDialog
 * reads the area's pixels and the selection once, then builds the widgets around one Dialog on its
 * stack, which the signal handlers get as their data. A change schedules an idle call of
 * RenderPreview, which takes the settings from the widgets, runs the module over a copy of the
 * pixels and draws the result. The caller's Choice is written by each render, so it can differ
 * from what was passed in even after a cancel.
 */
#include "gimp/dialog.h"

#include <libgimp/gimpui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace orvel_gimp {

namespace {

constexpr gint kPreviewSide = 320;  // the longer side of the preview at most

struct Dialog {
  // The first three are borrowed from ShowDialog's arguments and are not freed here.
  const host::Module* module = nullptr;
  const DrawableArea* area = nullptr;
  Choice* choice = nullptr;
  std::vector<std::uint8_t> original;  // the area as it is, read once
  std::vector<std::uint8_t> mask;      // the selection over the area, 0..255; empty: all selected
  GtkWidget* preview = nullptr;
  GtkAdjustment* seed = nullptr;
  GtkWidget* seedSpin = nullptr;
  GtkWidget* centred = nullptr;
  gint previewWidth = 1, previewHeight = 1;
  guint pending = 0;  // the idle source of the next preview render
};

// The seed as typed so far, when it is a whole number in range: the preview
// follows the typing, before the spin button takes the text.
void TakeSettings(Dialog& d) {
  d.choice->seed = std::uint32_t(gtk_adjustment_get_value(d.seed));
  const std::string text = gtk_entry_get_text(GTK_ENTRY(d.seedSpin));
  // At most ten digits fit an unsigned long long, so stoull cannot throw. "4294967296" is one too
  // large and leaves the spin button's last value in place.
  if (!text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long long typed = std::stoull(text);
    if (typed <= 4294967295ull) d.choice->seed = std::uint32_t(typed);
  }
  d.choice->centred = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d.centred));
}

// The selection over the area, as GIMP will blend the result through it.
std::vector<std::uint8_t> ReadMask(const DrawableArea& area) {
  const gint32 image = gimp_item_get_image(area.drawable);
  // No selection means all of the area; the empty vector also spares RenderPreview the mixing
  // step.
  if (gimp_selection_is_empty(image)) return {};
  gint dx = 0, dy = 0;
  gimp_drawable_offsets(area.drawable, &dx, &dy);
  std::vector<std::uint8_t> mask(std::size_t(area.width) * std::size_t(area.height));
  GeglBuffer* buffer = gimp_drawable_get_buffer(gimp_image_get_selection(image));
  // The area counts from the drawable's corner and the selection from the image's: with a layer
  // offset of 100, area.x 20 is read at 120.
  const GeglRectangle rect = {area.x + dx, area.y + dy, area.width, area.height};
  gegl_buffer_get(buffer, &rect, 1.0, babl_format("Y u8"), mask.data(), GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
  g_object_unref(buffer);
  return mask;
}

// The preview's pixels of the area's samples, each the area's pixel under
// it, for the screen.
std::vector<std::uint8_t> Shown(const Dialog& d, const std::vector<std::uint8_t>& pixels) {
  const std::size_t pixelBytes = std::size_t(babl_format_get_bytes_per_pixel(d.area->format));
  const gint w = d.previewWidth, h = d.previewHeight;
  std::vector<std::uint8_t> sampled(std::size_t(w) * std::size_t(h) * pixelBytes);
  for (gint y = 0; y < h; ++y) {
    // Rounds down to an area row, which stays in range: with height 1000 and h 320, the last y of
    // 319 gives 319000 / 320 = 996.
    const std::size_t sy = std::size_t(y) * std::size_t(d.area->height) / std::size_t(h);
    for (gint x = 0; x < w; ++x) {
      const std::size_t sx = std::size_t(x) * std::size_t(d.area->width) / std::size_t(w);
      std::copy_n(pixels.data() + (sy * std::size_t(d.area->width) + sx) * pixelBytes, pixelBytes,
                  sampled.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * pixelBytes);
    }
  }
  std::vector<std::uint8_t> shown(std::size_t(w) * std::size_t(h) * 4);
  babl_process(babl_fish(d.area->format, babl_format("R'G'B'A u8")), sampled.data(), shown.data(), long(w) * h);
  return shown;
}

// The whole area is rendered, since the pattern depends on its size, and
// shown scaled down through the selection: where it is feathered, the
// original and the result are mixed on the screen's scale, close to GIMP's
// own blend in linear light.
gboolean RenderPreview(gpointer data) {
  Dialog& d = *static_cast<Dialog*>(data);
  // Cleared because this idle source ends with the return below; a kept number would stop Changed
  // from scheduling again and have ShowDialog remove a source that is gone.
  d.pending = 0;
  TakeSettings(d);
  // A fresh copy each time, since the run overwrites its pixels and the next preview must start
  // from the area as it was.
  std::vector<std::uint8_t> pixels = d.original;
  const RunOutcome outcome = RunOverPixels(*d.module, *d.area, *d.choice, pixels, {});
  (void)outcome;  // on a failure the preview shows the area unchanged; OK reports it
  std::vector<std::uint8_t> shown = Shown(d, pixels);
  if (!d.mask.empty()) {
    const std::vector<std::uint8_t> before = Shown(d, d.original);
    const gint w = d.previewWidth, h = d.previewHeight;
    for (gint y = 0; y < h; ++y) {
      // The same mapping as in Shown, so the weight belongs to the pixel that was sampled.
      const std::size_t sy = std::size_t(y) * std::size_t(d.area->height) / std::size_t(h);
      for (gint x = 0; x < w; ++x) {
        const std::size_t sx = std::size_t(x) * std::size_t(d.area->width) / std::size_t(w);
        const int weight = d.mask[sy * std::size_t(d.area->width) + sx];
        for (std::size_t c = 0; c < 4; ++c) {
          std::uint8_t& v = shown[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + c];
          const int b = before[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + c];
          // Adding 127 in the direction of the change rounds the division to the nearest: b 100, v
          // 200 and weight 128 give 100 + 12927 / 255 = 150. Weight 0 gives b, and 255 gives v.
          v = std::uint8_t(b + ((int(v) - b) * weight + (v >= b ? 127 : -127)) / 255);
        }
      }
    }
  }
  gimp_preview_area_draw(GIMP_PREVIEW_AREA(d.preview), 0, 0, d.previewWidth, d.previewHeight, GIMP_RGBA_IMAGE,
                         shown.data(), d.previewWidth * 4);
  return G_SOURCE_REMOVE;
}

void Changed(GtkWidget*, gpointer data) {
  Dialog& d = *static_cast<Dialog*>(data);
  // A burst of signals leads to one render: while one is pending, further changes need nothing, as
  // the render reads the widgets when it runs.
  if (d.pending == 0) d.pending = g_idle_add(RenderPreview, &d);
}

void NewSeed(GtkWidget*, gpointer data) {
  Dialog& d = *static_cast<Dialog*>(data);
  // Setting the adjustment emits value-changed, which schedules the preview through Changed.
  gtk_adjustment_set_value(d.seed, double(g_random_int()));
}

}  // namespace

bool ShowDialog(const char* title, const char* helpId, const host::Module& module, const DrawableArea& area,
                Choice& choice) {
  gimp_ui_init("orvel", FALSE);
  Dialog d;
  d.module = &module;
  d.area = &area;
  d.choice = &choice;
  d.original = ReadArea(area);
  d.mask = ReadMask(area);
  // Shrinks and never enlarges: 1000 by 500 gives a scale of 0.32 and a preview of 320 by 160. A
  // thin area such as 4000 by 3 would round to height 0, hence the minimum of 1 below.
  const double scale = std::min(1.0, double(kPreviewSide) / double(std::max(area.width, area.height)));
  d.previewWidth = std::max(1, gint(std::lround(area.width * scale)));
  d.previewHeight = std::max(1, gint(std::lround(area.height * scale)));

  GtkWidget* dialog = gimp_dialog_new(title, "orvel", nullptr, GtkDialogFlags(0), gimp_standard_help_func, helpId,
                                      "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_alternative_button_order(GTK_DIALOG(dialog), GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, -1);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gimp_window_set_transient(GTK_WINDOW(dialog));

  GtkWidget* box = gtk_vbox_new(FALSE, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);

  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
  GtkWidget* align = gtk_alignment_new(0.5, 0.5, 0.0, 0.0);
  gtk_box_pack_start(GTK_BOX(box), align, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(align), frame);
  d.preview = gimp_preview_area_new();
  gtk_widget_set_size_request(d.preview, d.previewWidth, d.previewHeight);
  gtk_container_add(GTK_CONTAINER(frame), d.preview);

  GtkWidget* seedRow = gtk_hbox_new(FALSE, 6);
  gtk_box_pack_start(GTK_BOX(box), seedRow, FALSE, FALSE, 0);
  GtkWidget* seedLabel = gtk_label_new_with_mnemonic("_Seed:");
  gtk_box_pack_start(GTK_BOX(seedRow), seedLabel, FALSE, FALSE, 0);
  // The page size is 0, because a larger one would lower the highest seed that can be reached.
  d.seed = GTK_ADJUSTMENT(gtk_adjustment_new(double(choice.seed), 0.0, 4294967295.0, 1.0, 100.0, 0.0));
  GtkWidget* seedSpin = d.seedSpin = gtk_spin_button_new(d.seed, 1.0, 0);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(seedSpin), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(seedSpin), 11);
  gtk_entry_set_activates_default(GTK_ENTRY(seedSpin), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(seedLabel), seedSpin);
  gtk_box_pack_start(GTK_BOX(seedRow), seedSpin, TRUE, TRUE, 0);
  GtkWidget* newSeed = gtk_button_new_with_mnemonic("_New Seed");
  gtk_box_pack_start(GTK_BOX(seedRow), newSeed, FALSE, FALSE, 0);

  GtkWidget* styleFrame = gimp_frame_new("Style");
  gtk_box_pack_start(GTK_BOX(box), styleFrame, FALSE, FALSE, 0);
  GtkWidget* styles = gtk_vbox_new(FALSE, 2);
  gtk_container_add(GTK_CONTAINER(styleFrame), styles);
  GtkWidget* additive = gtk_radio_button_new_with_mnemonic(nullptr, "_Additive");
  d.centred =
      gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(additive), "_Centred (Alt held in the editor)");
  gtk_box_pack_start(GTK_BOX(styles), additive, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(styles), d.centred, FALSE, FALSE, 0);
  // Set before the signals are connected, so it schedules no render.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(choice.centred ? d.centred : additive), TRUE);

  g_signal_connect(d.seed, "value-changed", G_CALLBACK(Changed), &d);
  g_signal_connect(seedSpin, "changed", G_CALLBACK(Changed), &d);
  g_signal_connect(d.centred, "toggled", G_CALLBACK(Changed), &d);
  g_signal_connect(newSeed, "clicked", G_CALLBACK(NewSeed), &d);

  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(seedSpin);
  // Called directly for the first picture, after the widgets are shown and the preview area has
  // its size.
  RenderPreview(&d);
  const bool ok = gimp_dialog_run(GIMP_DIALOG(dialog)) == GTK_RESPONSE_OK;
  if (ok) {
    // A seed typed and not yet taken by the spin button counts.
    gtk_spin_button_update(GTK_SPIN_BUTTON(seedSpin));
    TakeSettings(d);
  }
  // The idle call holds a pointer to `d` on this stack and would outlive it. The removal follows
  // the spin button update, which can itself schedule one.
  if (d.pending != 0) g_source_remove(d.pending);
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace orvel_gimp
