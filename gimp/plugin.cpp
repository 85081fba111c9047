// The GIMP plug-in: the module's two filters as the procedures plug-in-orvel
// and plug-in-difference-orvel under Filters > Render, for menus, Script-Fu,
// Python-Fu and batch mode alike.
#include <libgimp/gimp.h>

#include <cstring>
#include <string>

#include "gimp/dialog.h"
#include "gimp/drawable_run.h"
#include "orvel_version.h"

namespace orvel_gimp {

namespace {

// What Query installs and Run looks up again. The name does three jobs: GIMP calls the procedure
// by it, it keys the last values, and it is the dialog's help ID.
struct ProcedureInfo {
  const char* name;
  const char* title;  // the module's own name of the filter
  const char* menuLabel;
  const char* blurb;
  const char* help;
  host::Filter filter;
};

constexpr ProcedureInfo kProcedures[2] = {
    {"plug-in-orvel", "Orvel", "_Orvel...", "Fill the selection with soft multi-scale fractal noise (clouds)",
     "Orvel fills the selection with soft multi-scale fractal noise. In 8-bit images the colour channels blend "
     "from the background colour (noise 0) to the foreground colour (noise 255); at higher precisions every "
     "channel holds the noise itself. Alpha is kept. The pattern depends on the seed, the style and the size of "
     "the selection's bounds; the same seed draws the same picture as the orvel command and the Orvel filter "
     "in Kestrum.",
     host::Filter::plain},
    {"plug-in-difference-orvel", "Difference Orvel", "_Difference Orvel...",
     "Replace every sample by its absolute difference from fractal noise",
     "Difference Orvel replaces every colour sample in the selection by its absolute difference from the same "
     "soft multi-scale fractal noise that Orvel draws. Alpha is kept. The same seed draws the same picture as "
     "the orvel command and the Difference Orvel filter in Kestrum.",
     host::Filter::difference},
};

// What a run remembers for the next one with the last values: the seed used
// and the style, as a recorded step would replay them.
struct LastValues {
  // Stored by GIMP as raw bytes under the procedure's name, so the fields must stay plain numbers
  // without pointers.
  guint32 seed = 0;
  gint32 centred = 0;
};

const ProcedureInfo* FindProcedure(const gchar* name) {
  for (const ProcedureInfo& info : kProcedures)
    if (std::strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

void Query() {
  // Run reads these by position: 0 run mode, 2 drawable, 3 seed, 4 random-seed, 5 centred. A
  // change in their order or number has to be made there too, where a non-interactive call must
  // bring exactly six.
  static const GimpParamDef params[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"),
       const_cast<gchar*>("The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1), RUN-WITH-LAST-VALS (2) }")},
      {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
      {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("Input drawable")},
      {GIMP_PDB_INT32, const_cast<gchar*>("seed"),
       const_cast<gchar*>("The seed, 0 to 4294967295 (numbers from 2147483648 up may also be given as negative "
                          "32-bit numbers, as the editor's recording shows them)")},
      {GIMP_PDB_INT32, const_cast<gchar*>("random-seed"),
       const_cast<gchar*>("Draw a fresh seed instead of the one given { TRUE, FALSE }")},
      {GIMP_PDB_INT32, const_cast<gchar*>("centred"),
       const_cast<gchar*>("The centred style instead of the additive one, as with Alt held in the editor "
                          "{ TRUE, FALSE }")},
  };
  // The status is not listed, since it goes before the declared values; the seed therefore travels
  // at index 1.
  static const GimpParamDef returns[] = {
      {GIMP_PDB_INT32, const_cast<gchar*>("seed-used"),
       const_cast<gchar*>("The seed the picture was drawn from (as a signed 32-bit number)")},
  };
  for (const ProcedureInfo& info : kProcedures) {
    // The image types leave out indexed ones, so the menu entry is greyed for them;
    // DescribeDrawable still tests for calls from scripts.
    gimp_install_procedure(info.name, info.blurb, info.help, "The Orvel developers",
                           "Copyright (C) 2026 The Orvel developers", "2026 (Orvel " ORVEL_VERSION_TEXT ")",
                           info.menuLabel, "RGB*, GRAY*", GIMP_PLUGIN, G_N_ELEMENTS(params), G_N_ELEMENTS(returns),
                           params, returns);
    gimp_plugin_menu_register(info.name, "<Image>/Filters/Render");
  }
}

// Return values live until libgimp has sent them.
GimpParam returnValues[2];
// Holds a copy of the error text: the string given to Answer can be a temporary, while
// returnValues[1] keeps pointing to the characters after Run returns.
std::string errorText;

void Answer(gint* count, GimpParam** values, GimpPDBStatusType status, const std::string& error = "") {
  returnValues[0].type = GIMP_PDB_STATUS;
  returnValues[0].data.d_status = status;
  *count = 1;
  if (!error.empty()) {
    errorText = error;
    returnValues[1].type = GIMP_PDB_STRING;
    returnValues[1].data.d_string = errorText.data();
    *count = 2;
  }
  *values = returnValues;
}

void AnswerSeed(gint* count, GimpParam** values, std::uint32_t seed) {
  // Sets the status and a count of 1; the seed is then added as the second value. Seed 4294967295
  // goes out as -1.
  Answer(count, values, GIMP_PDB_SUCCESS);
  returnValues[1].type = GIMP_PDB_INT32;
  returnValues[1].data.d_int32 = gint32(seed);
  *count = 2;
}

// The module as orvel loads it: relative to this file, from the installed
// layout (PREFIX/lib/orvel/) or the build tree (PREFIX/lib/).
host::Problem LoadModule(host::Module& module) {
  // Five directories lie between PREFIX and the plug-in's file: lib, gimp, 2.0, plug-ins and
  // orvel.
  constexpr std::int32_t kDepth = 5;  // PREFIX/lib/gimp/2.0/plug-ins/orvel/orvel
  const std::string path = host::DefaultModulePath(kDepth);
  if (path.empty()) {
    std::string text = "the Orvel module is missing; looked for";
    for (const std::string& candidate : host::ModuleSearchPaths(kDepth)) text += " " + candidate;
    return text;
  }
  if (const host::Problem problem = host::LoadModule(path, module)) {
    return "the Orvel module " + path + " cannot be loaded: " + problem.reason;
  }
  return {};
}

void Run(const gchar* name, gint count, const GimpParam* params, gint* returnCount, GimpParam** returns) {
  // GEGL has to be initialised before the babl formats and buffers used further down.
  gegl_init(nullptr, nullptr);
  const ProcedureInfo* info = FindProcedure(name);
  // Parameters 0 to 2 are needed in each mode, so a call with fewer than three is refused.
  if (info == nullptr || count < 3) return Answer(returnCount, returns, GIMP_PDB_CALLING_ERROR);
  const auto mode = GimpRunMode(params[0].data.d_int32);
  const gint32 drawable = params[2].data.d_drawable;

  Choice choice;
  choice.filter = info->filter;
  LastValues last;
  const bool remembered = gimp_get_data(name, &last);
  // The seed is settled in steps: fresh by default, replaced by a script's own unless random-seed
  // is set, or by the remembered one for a run with the last values. An interactive run thus
  // starts with a new seed but the remembered style, and a first run with last values falls back
  // to a fresh seed and the additive style.
  choice.seed = g_random_int();  // a fresh seed, as the editor's tick count gives one
  choice.centred = remembered && last.centred;
  if (mode == GIMP_RUN_NONINTERACTIVE) {
    if (count != 6) return Answer(returnCount, returns, GIMP_PDB_CALLING_ERROR);
    // A negative number maps to the upper half of the range: -1 becomes 4294967295.
    if (!params[4].data.d_int32) choice.seed = std::uint32_t(params[3].data.d_int32);
    choice.centred = params[5].data.d_int32 != 0;
  } else if (mode == GIMP_RUN_WITH_LAST_VALS && remembered) {
    choice.seed = last.seed;
  }

  DrawableArea area;
  // Checked before the module is loaded, so this way out has nothing to unload.
  if (const host::Problem problem = DescribeDrawable(drawable, area))
    return Answer(returnCount, returns, GIMP_PDB_EXECUTION_ERROR, std::string(info->title) + ": " + problem.reason);
  host::Module module;
  if (const host::Problem problem = LoadModule(module))
    return Answer(returnCount, returns, GIMP_PDB_EXECUTION_ERROR, problem.reason);

  // From here on the loaded module has to be unloaded on each way out.
  if (mode == GIMP_RUN_INTERACTIVE) {
    if (!ShowDialog(info->title, info->name, module, area, choice)) {
      host::UnloadModule(module);
      return Answer(returnCount, returns, GIMP_PDB_CANCEL);
    }
  }

  gimp_progress_init(info->title);
  std::vector<std::uint8_t> pixels = ReadArea(area);
  double shown = 0.0;
  // After 0.0, progress of 0.005 is skipped and 0.012 is passed on; 1.0 is passed on in any case,
  // so the bar fills.
  const RunOutcome outcome = RunOverPixels(module, area, choice, pixels, [&shown](double done) {
    // Each update is a round trip to GIMP: one per hundredth is enough.
    if (done - shown >= 0.01 || done >= 1.0) {
      shown = done;
      gimp_progress_update(done);
    }
  });
  host::UnloadModule(module);
  if (outcome.result == host::kResultCancelled) return Answer(returnCount, returns, GIMP_PDB_CANCEL);
  if (outcome.result != host::kResultDone) {
    return Answer(
        returnCount, returns, GIMP_PDB_EXECUTION_ERROR,
        "the filter failed: " + host::ResultText(outcome.result) + " (" + std::to_string(outcome.result) + ")");
  }
  // Reached on success alone: a cancelled or failed run has returned by now, without writing to
  // the drawable or changing the last values.
  WriteResult(area, pixels);
  gimp_progress_update(1.0);
  // Left to the caller in a non-interactive run, which may have further steps to do first.
  if (mode != GIMP_RUN_NONINTERACTIVE) gimp_displays_flush();
  // The seed the module recorded is kept, so a repeat with the last values starts from the same
  // one.
  last.seed = outcome.seedUsed;
  last.centred = choice.centred;
  gimp_set_data(name, &last, sizeof last);
  AnswerSeed(returnCount, returns, outcome.seedUsed);
}

}  // namespace

}  // namespace orvel_gimp

// There is no init or quit function; GIMP uses Query to learn the procedures and Run to carry out
// a call.
const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, orvel_gimp::Query, orvel_gimp::Run};

// Expands to the program's main function, which hands PLUG_IN_INFO to libgimp.
MAIN()
