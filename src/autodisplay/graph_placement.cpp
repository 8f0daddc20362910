#include "autodisplay/graph_placement.h"

#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <memory>
#include <set>

#include "util/errors.h"

namespace ohmora::autodisplay {

namespace {

// cgraph's interface takes char* for names it only reads.
char* C(const char* s) { return const_cast<char*>(s); }

struct TGvcDeleter {
  void operator()(GVC_t* g) const { gvFreeContext(g); }
};
struct TGraphDeleter {
  void operator()(Agraph_t* g) const { agclose(g); }
};

}  // namespace

std::vector<oneline::TLayoutPoint> PlaceBuses(const model::PowerSystem& system,
                                              const std::vector<int>& busIndices,
                                              const std::string& engine) {
  std::vector<oneline::TLayoutPoint> result(busIndices.size());
  if (busIndices.empty()) return result;
  if (busIndices.size() == 1) return result;

  std::unique_ptr<GVC_t, TGvcDeleter> gvc(gvContext());
  if (!gvc) throw TOhmoraError("graphviz could not be started");
  std::unique_ptr<Agraph_t, TGraphDeleter> graph(agopen(C("network"), Agundirected, nullptr));

  const std::string chosen = !engine.empty() ? engine : busIndices.size() > 400 ? "sfdp" : "neato";
  // Seeded start and no overlapping nodes; the node size leaves room for a bar and its symbols.
  agattr(graph.get(), AGRAPH, C("start"), C("7"));
  agattr(graph.get(), AGRAPH, C("overlap"), C(chosen == "sfdp" ? "prism" : "false"));
  agattr(graph.get(), AGRAPH, C("splines"), C("false"));
  agattr(graph.get(), AGRAPH, C("sep"), C("+8"));
  agattr(graph.get(), AGRAPH, C("maxiter"), C("2000"));
  agattr(graph.get(), AGNODE, C("shape"), C("box"));
  agattr(graph.get(), AGNODE, C("fixedsize"), C("true"));
  agattr(graph.get(), AGNODE, C("width"), C("0.9"));
  agattr(graph.get(), AGNODE, C("height"), C("0.6"));
  agattr(graph.get(), AGNODE, C("label"), C(""));
  agattr(graph.get(), AGEDGE, C("len"), C("1.4"));

  std::vector<Agnode_t*> nodes(busIndices.size());
  std::vector<int> slot(static_cast<std::size_t>(system.BusCount()) + 1, -1);
  for (std::size_t k = 0; k < busIndices.size(); ++k) {
    const std::string name = "b" + std::to_string(busIndices[k]);
    nodes[k] = agnode(graph.get(), C(name.c_str()), 1);
    if (busIndices[k] >= 1 && busIndices[k] <= system.BusCount())
      slot[static_cast<std::size_t>(busIndices[k])] = static_cast<int>(k);
  }
  std::set<std::pair<int, int>> joined;
  for (const auto& owned : system.BranchStore) {
    const model::TTRLine& br = *owned;
    if (br.FromBus < 1 || br.ToBus < 1 || br.FromBus > system.BusCount() ||
        br.ToBus > system.BusCount())
      continue;
    const int a = slot[static_cast<std::size_t>(br.FromBus)];
    const int b = slot[static_cast<std::size_t>(br.ToBus)];
    if (a < 0 || b < 0 || a == b) continue;
    if (!joined.insert({std::min(a, b), std::max(a, b)}).second) continue;
    agedge(graph.get(), nodes[static_cast<std::size_t>(a)], nodes[static_cast<std::size_t>(b)],
           nullptr, 1);
  }

  if (gvLayout(gvc.get(), graph.get(), chosen.c_str()) != 0)
    throw TOhmoraError("graphviz could not lay out the network with " + chosen);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const pointf p = ND_coord(nodes[k]);
    result[k] = {static_cast<Single>(p.x), static_cast<Single>(p.y)};
  }
  gvFreeLayout(gvc.get(), graph.get());
  return result;
}

}  // namespace ohmora::autodisplay
