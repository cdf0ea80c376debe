#pragma once
// The codes and names of the module models: the one table both the program
// and the simulator take them from. It depends on nothing, so that the
// simulator, which keeps its own copy of every register, can include it
// without the engine. Everything else about a model is in its profile
// (device/ModelProfile.h).

namespace kvtio {

// Product type codes.
inline constexpr int ptAlphaNet = 11, ptAlphaCell = 12, ptBetaNet = 13, ptBetaCell = 14, ptGammaNet = 15,
                     ptGammaCell = 16, ptDeltaCell = 17, ptDeltaRf = 18, ptDeltaRfC = 19, ptEpsilon = 20;

struct TModelName {
    int Code;
    const char* Name;      // the main window's caption, files, the command line ("BETAT-NET")
    const char* ListName;  // the selection window's spelling ("BETA-NET"), accepted as a name too
};

// The models in the selection window's order.
inline constexpr TModelName ModelNameTable[] = {
    {ptAlphaNet, "ALPHA-NET", "ALPHA-NET"},    {ptAlphaCell, "ALPHA-CELL", "ALPHA-CELL"},
    {ptBetaNet, "BETAT-NET", "BETA-NET"},      {ptBetaCell, "BETAT-CELL", "BETA-CELL"},
    {ptGammaNet, "GAMMA-NET", "GAMMA-NET"},    {ptGammaCell, "GAMMA-CELL", "GAMMA-CELL"},
    {ptDeltaCell, "DELTA-CELL", "DELTA-CELL"}, {ptDeltaRf, "DELTA-RF", "DELTA-RF"},
    {ptDeltaRfC, "DELTA-RF-C", "DELTA-RF-C"},  {ptEpsilon, "EPSILON", "EPSILON"},
};

// The entry of a code; nullptr when none.
constexpr const TModelName* FindModelName(int code) {
    for (const TModelName& m : ModelNameTable)
        if (m.Code == code) return &m;
    return nullptr;
}

}  // namespace kvtio
