// The one source of each layer's link check: the layer's archive is linked
// whole around it (see src/CMakeLists.txt).
namespace kvtio {
int LayerCheckAnchor() { return 0; }
}  // namespace kvtio
