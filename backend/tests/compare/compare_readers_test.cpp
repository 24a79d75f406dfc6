// Reading the design tool's node tree and the capture's page-properties file into sides.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compare/io/compare_io.h"

namespace corvanel::compare::io {
namespace {

using nlohmann::json;

// Bounds in the design tool's form, in its canvas coordinates. These may be negative: the frame
// the tests use starts at y -500.
json box(double x, double y, double w, double h) {
  return json{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
}

// A list of one opaque paint, used for both "fills" and "strokes". The channels are fractions from
// 0 to 1, so 1 is expected back as 255 and 0.9 as 230 (0.9 * 255 = 229.5, rounded up).
json solid(double r, double g, double b) {
  return json::array(
      {json{{"type", "SOLID"}, {"color", {{"r", r}, {"g", g}, {"b", b}, {"a", 1}}}}});
}

// Builds one design layer. The extra keys are written last, so a key given there replaces the
// standard one. The name is made of type and id, which keeps it different for each layer of a
// tree.
json layer(const std::string& id, const std::string& type, json bounds,
           json extra = json::object()) {
  json node{{"id", id}, {"name", type + " " + id}, {"type", type}, {"absoluteBoundingBox", bounds}};
  for (auto& [key, value] : extra.items()) node[key] = value;
  return node;
}

// A frame at (1000, -500), 720 wide, rendered at twice its size.
json frame(json children) {
  // The scale is not in the tree; it comes from the image size a test passes to the reader. With
  // 1440 by 800 every length of this 720 by 400 frame doubles, with 720 by 400 it stays. Either
  // way an image position is the layer's position minus (1000, -500), times the scale.
  return layer("1:1", "FRAME", box(1000, -500, 720, 400), {{"children", children}});
}

// Finds the node that was read from a given layer id or page path. A node made of several folded
// elements carries several sources, so two lookups that give the same pointer show that the two
// were folded into one. A null result means that nothing kept that source: it was left out or
// drawn into an icon or control. The pointer leads into the side's own list, so the side must
// outlive it.
const Node* by_source(const Side& side, const std::string& source) {
  for (const Node& node : side.nodes) {
    for (const auto& s : node.sources) {
      if (s == source) return &node;
    }
  }
  return nullptr;
}

TEST(DesignTreeReader, MapsBoxesFromTheFrameToTheImage) {
  const json tree = frame(json::array(
      {layer("2:1", "RECTANGLE", box(1010, -490, 100, 50), {{"fills", solid(1, 0, 0)}})}));
  // The image is twice the frame's size, so the box is moved to the frame's corner and doubled: x
  // is (1010 - 1000) * 2 = 20, y is (-490 + 500) * 2 = 20, and 100 by 50 becomes 200 by 100. One
  // node is expected, because the frame itself is the screen and not an element on it.
  const auto side = read_design_tree(tree.dump(), 1440, 800);
  ASSERT_TRUE(side) << side.error();
  ASSERT_EQ(side->nodes.size(), 1u);
  const Node& node = side->nodes[0];
  EXPECT_EQ(node.id, "e1");
  EXPECT_DOUBLE_EQ(node.box.x, 20);
  EXPECT_DOUBLE_EQ(node.box.y, 20);
  EXPECT_DOUBLE_EQ(node.box.width, 200);
  EXPECT_DOUBLE_EQ(node.box.height, 100);
  EXPECT_EQ(node.style.at("background-color"), "rgb(255, 0, 0)");
  EXPECT_TRUE(node.visual);
}

TEST(DesignTreeReader, AcceptsTheThreeShapesOfANodeReply) {
  const json f =
      frame(json::array({layer("2:1", "TEXT", box(1000, -500, 100, 20), {{"characters", "Hi"}})}));
  // The same frame in four texts: bare, under "document", in a "nodes" map keyed by its id, and
  // inside a whole document with its canvas. Each must give the same single text, so a caller need
  // not say which form it holds.
  const std::string shapes[] = {
      f.dump(), json{{"document", f}, {"scale", 1}}.dump(),
      json{{"nodes", {{"1:1", {{"document", f}}}}}}.dump(),
      json{{"type", "DOCUMENT"},
           {"children", json::array({json{{"type", "CANVAS"}, {"children", json::array({f})}}})}}
          .dump()};
  for (const auto& text : shapes) {
    const auto side = read_design_tree(text, 720, 400);
    ASSERT_TRUE(side) << text;
    ASSERT_EQ(side->nodes.size(), 1u) << text;
    EXPECT_EQ(side->nodes[0].text, "Hi");
  }
  // Text that is no JSON, a reply with no node in it and a list where an object belongs all come
  // back as an error result. An exception thrown out of the reader would fail the test as well.
  EXPECT_FALSE(read_design_tree("{not json", 720, 400));
  EXPECT_FALSE(read_design_tree(R"({"nodes": {}})", 720, 400));
  EXPECT_FALSE(read_design_tree("[]", 720, 400));
}

TEST(DesignTreeReader, FoldsWhatIsOneThingToAReader) {
  const json tree = frame(json::array({
      // A hidden layer and everything in it.
      layer("3:1", "FRAME", box(1000, -500, 100, 100),
            {{"visible", false},
             {"children", json::array({layer("3:2", "TEXT", box(1000, -500, 50, 20),
                                             {{"characters", "Hidden"}})})}}),
      // A card whose background is a separate bottom layer.
      layer("4:1", "FRAME", box(1100, -500, 200, 100),
            {{"children",
              json::array({
                  layer("4:2", "RECTANGLE", box(1100, -500, 200, 100),
                        {{"fills", solid(1, 1, 1)}, {"cornerRadius", 12}}),
                  layer("4:3", "TEXT", box(1110, -490, 80, 20), {{"characters", "Title"}}),
                  layer("4:4", "TEXT", box(1110, -460, 80, 20), {{"characters", "Body"}}),
              })}}),
      // A button: a painted auto-layout frame around one label.
      layer(
          "5:1", "INSTANCE", box(1000, -300, 120, 48),
          {{"fills", solid(0, 0, 1)},
           {"layoutMode", "HORIZONTAL"},
           {"paddingLeft", 24},
           {"paddingRight", 24},
           {"paddingTop", 12},
           {"paddingBottom", 12},
           {"children",
            json::array(
                {layer("5:2", "TEXT", box(1024, -288, 72, 24),
                       {{"characters", "Buy now"},
                        {"style", {{"fontSize", 16}, {"fontWeight", 600}, {"fontFamily", "Inter"}}},
                        {"fills", solid(1, 1, 1)}})})}}),
      // An icon drawn from vectors.
      layer("6:1", "FRAME", box(1300, -300, 24, 24),
            {{"children", json::array({layer("6:2", "VECTOR", box(1302, -298, 20, 20)),
                                       layer("6:3", "VECTOR", box(1305, -295, 10, 10))})}}),
      // Wholly outside the frame.
      layer("7:1", "RECTANGLE", box(3000, 0, 10, 10), {{"fills", solid(0, 0, 0)}}),
  }));
  // Read at the frame's own size, so the lengths checked below are the ones drawn above.
  const auto side = read_design_tree(tree.dump(), 720, 400);
  ASSERT_TRUE(side) << side.error();
  // The hidden frame takes its text with it, although the text is not marked hidden itself. The
  // last rectangle starts at x 3000, far beyond the frame's right edge at 1720.
  EXPECT_EQ(by_source(*side, "3:1"), nullptr);
  EXPECT_EQ(by_source(*side, "3:2"), nullptr);
  EXPECT_EQ(by_source(*side, "7:1"), nullptr);

  const Node* card = by_source(*side, "4:1");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(by_source(*side, "4:2"), card) << "the background layer folds into the card";
  EXPECT_EQ(card->style.at("background-color"), "rgb(255, 255, 255)");
  EXPECT_EQ(card->style.at("border-radius"), "12px");
  // Two children and not three: the bottom rectangle has the card's exact box, so its fill and
  // corner radius became the card's and it left the list.
  EXPECT_EQ(card->children.size(), 2u);

  const Node* button = by_source(*side, "5:1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(by_source(*side, "5:2"), button) << "the label folds into its button";
  EXPECT_EQ(button->kind, Kind::kText);
  EXPECT_EQ(button->text, "Buy now");
  EXPECT_DOUBLE_EQ(button->box.width, 120);
  EXPECT_EQ(button->style.at("font-size"), "16px");
  EXPECT_EQ(button->style.at("font-weight"), "600");
  EXPECT_EQ(button->style.at("color"), "rgb(255, 255, 255)");
  // Where the label stood inside its button stays known: how far it stands in shows.
  ASSERT_TRUE(button->words.has_value());
  // The label starts 24 to the right of the button and 12 below its top (1024 - 1000 and -288 +
  // 300). The node's box is the whole button, so without the separate words box this inset would
  // be lost.
  EXPECT_DOUBLE_EQ(button->words->x - button->box.x, 24);
  EXPECT_DOUBLE_EQ(button->words->y - button->box.y, 12);
  EXPECT_DOUBLE_EQ(button->words->width, 72);
  EXPECT_DOUBLE_EQ(button->words->height, 24);
  EXPECT_EQ(button->style.at("background-color"), "rgb(0, 0, 255)");
  EXPECT_EQ(button->style.at("padding"), "12px 24px 12px 24px");

  const Node* icon = by_source(*side, "6:1");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->kind, Kind::kImage);
  EXPECT_TRUE(icon->children.empty());
  // A vector's id is not kept among the icon's sources, unlike the label's id in its button. A
  // lookup for a part of an icon therefore finds nothing.
  EXPECT_EQ(by_source(*side, "6:2"), nullptr);

  // The links must agree both ways: each index in a child list names a node whose parent is the
  // node holding that list. As a parent's index is lower than its children's, one pass from the
  // front meets every parent before what it holds.
  for (std::size_t i = 0; i < side->nodes.size(); ++i) {
    for (int child : side->nodes[i].children) {
      EXPECT_EQ(side->nodes[static_cast<std::size_t>(child)].parent, static_cast<int>(i));
      EXPECT_GT(child, static_cast<int>(i)) << "a parent comes before its children";
    }
  }
}

// Builds one element of the page file. The layout is given as a list of four numbers in the order
// x, y, width, height. An element without children gets no "children" key at all, so the reader
// also meets leaves that lack it.
json element(const std::string& tag, json layout, json styles = json::object(),
             json children = json::array(), json attributes = json::object()) {
  json node{{"type", "element"},
            {"tag", tag},
            {"attributes", attributes},
            {"computedStyles", styles},
            {"layout",
             {{"x", layout[0]}, {"y", layout[1]}, {"width", layout[2]}, {"height", layout[3]}}}};
  if (!children.empty()) node["children"] = children;
  return node;
}

json text(const std::string& content) {
  return json{{"type", "text"}, {"content", content}};
}

std::string page(json body_children, double inner_width = 720) {
  json body = element("body", json::array({0, 0, inner_width, 600}), json::object(), body_children);
  json html = element("html", json::array({0, 0, inner_width, 600}), json::object(),
                      json::array({element("head", json::array({0, 0, 0, 0})), body}));
  return json{
      {"version", "1.0"}, {"documentMetrics", {{"innerWidth", inner_width}}}, {"domTree", html}}
      .dump();
}

TEST(PagePropertiesReader, ReadsOmittedValuesAsInitialValues) {
  // The file gives two styles for this paragraph. The expectations below on padding, border,
  // weight and the rest therefore come from the reader's defaults, which let a page be held
  // against a design that does state them.
  const std::string file = page(json::array({element(
      "p", json::array({10, 20, 300, 24}), {{"font-size", "18px"}, {"color", "rgb(1, 2, 3)"}},
      json::array({text("Hello")}), {{"id", "intro"}})}));
  const auto side = read_page_properties(file, 720, 600);
  ASSERT_TRUE(side) << side.error();
  ASSERT_EQ(side->nodes.size(), 1u);
  const Node& p = side->nodes[0];
  EXPECT_EQ(p.id, "d1");
  EXPECT_EQ(p.parent, -1) << "html and body are the page, not elements of it";
  EXPECT_EQ(p.html_name, "p#intro");
  EXPECT_EQ(p.element_name, "intro");
  EXPECT_EQ(p.text, "Hello");
  EXPECT_EQ(p.kind, Kind::kText);
  EXPECT_EQ(p.style.at("background-color"), "transparent");
  EXPECT_EQ(p.style.at("border"), "0px none");
  EXPECT_EQ(p.style.at("border-radius"), "0px");
  EXPECT_EQ(p.style.at("padding"), "0px 0px 0px 0px");
  EXPECT_EQ(p.style.at("letter-spacing"), "0px");
  EXPECT_EQ(p.style.at("line-height"), "normal");
  EXPECT_EQ(p.style.at("font-weight"), "400");
  EXPECT_EQ(p.style.at("font-size"), "18px");
  // The selector starts at the body and leaves out html. The id is enough to name the element, so
  // no position among its siblings is added.
  EXPECT_EQ(p.selector, "body > p#intro");
}

TEST(PagePropertiesReader, LeavesOutWhatThePageDoesNotShow) {
  struct Case {
    const char* name;
    json element;
    std::size_t items;
  };
  // The hidden and the transparent box both have a black background, so without their rule they
  // would count as painted elements. The image at x 800 lies right of the 720 wide picture. An
  // element without area is dropped but its children are still visited, and a path inside an svg
  // belongs to the svg and does not count.
  const Case cases[] = {
      {"hidden",
       element("div", json::array({0, 0, 100, 100}),
               {{"visibility", "hidden"}, {"background-color", "rgb(0, 0, 0)"}}),
       0},
      {"transparent",
       element("div", json::array({0, 0, 100, 100}),
               {{"opacity", "0"}, {"background-color", "rgb(0, 0, 0)"}}),
       0},
      {"script", element("script", json::array({0, 0, 100, 100})), 0},
      {"zero area keeps its children",
       element("div", json::array({0, 0, 0, 0}), json::object(),
               json::array({element("img", json::array({0, 0, 50, 50}))})),
       1},
      {"outside the image", element("img", json::array({800, 0, 50, 50})), 0},
      {"svg parts",
       element("svg", json::array({0, 0, 24, 24}), json::object(),
               json::array({element("path", json::array({2, 2, 20, 20}))})),
       1},
  };
  for (const auto& c : cases) {
    const auto side = read_page_properties(page(json::array({c.element})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    EXPECT_EQ(side->nodes.size(), c.items) << c.name;
  }
}

// What real pages are made of, read as a designer sees it: one-sided borders, fields that show
// their placeholder, unpainted padded links at their text, controls and icons drawn as one piece.
TEST(PagePropertiesReader, ReadsRealPageConstructsAsTheyShow) {
  // The bottom line has width, style and colour and is drawn. The top one has width and style but
  // no colour, so it has to read as no border, even though its 2px width is greater than the
  // bottom's.
  const json header = element(
      "header", json::array({0, 0, 720, 64}),
      {{"border-bottom-width", "1px"},
       {"border-bottom-style", "solid"},
       {"border-bottom-color", "rgb(229, 231, 235)"},
       {"border-top-width", "2px"},
       {"border-top-style", "solid"}},  // a transparent border: the file leaves its colour out
      json::array({element("a", json::array({20, 12, 80, 40}),
                           {{"padding-top", "10px"},
                            {"padding-right", "12px"},
                            {"padding-bottom", "10px"},
                            {"padding-left", "12px"}},
                           json::array({text("Pricing")})),
                   element("img", json::array({600, 16, 32, 32}))}));
  // An empty field has no text node. What a viewer sees is the placeholder, so that becomes the
  // node's text. The colour given here is for typed text and must not be reported as the
  // placeholder's.
  const json field = element("input", json::array({20, 100, 300, 40}),
                             {{"padding-left", "12px"}, {"color", "rgb(17, 24, 39)"}},
                             json::array(), {{"placeholder", "you@example.com"}});
  // The knob spans 422 to 442 in a track that spans 400 to 444, and lies inside it vertically as
  // well, so the two are read as one control.
  const json toggle = element(
      "button", json::array({400, 100, 44, 24}),
      {{"background-color", "rgb(79, 70, 229)"}, {"border-radius", "9999px"}},
      json::array(
          {element("span", json::array({422, 102, 20, 20}),
                   {{"background-color", "rgb(255, 255, 255)"}, {"border-radius", "50%"}})}));
  // The button has no styles, so what can be seen is the svg. The button becomes the picture, in
  // contrast to the painted toggle above.
  const json icon_button = element(
      "button", json::array({500, 100, 32, 32}), json::object(),
      json::array({element("svg", json::array({508, 108, 16, 16}), json::object(),
                           json::array({element("path", json::array({510, 110, 12, 12}))}))}));
  // The two opacities apply one inside the other: 0.5 * 0.8 = 0.4. The paragraph's own value alone
  // would make it look twice as strong as it is on screen.
  const json faded =
      element("div", json::array({20, 200, 300, 60}), {{"opacity", "0.5"}},
              json::array({element("p", json::array({20, 200, 300, 20}), {{"opacity", "0.8"}},
                                   json::array({text("Faded")}))}));
  // The value "on" is what a form would send and is never drawn, so the input's type has to be
  // looked at before a value is taken as text.
  const json checkbox =
      element("input", json::array({20, 300, 16, 16}), {{"border-top-width", "1px"}}, json::array(),
              {{"type", "checkbox"}, {"value", "on"}});
  const auto side = read_page_properties(
      page(json::array({header, field, toggle, icon_button, faded, checkbox})), 720, 600);
  ASSERT_TRUE(side) << side.error();
  // Children of the body are numbered in the order they are passed to the page: the header is 0,
  // the field 1, the toggle 2, the icon button 3, the faded box 4 and the checkbox 5. Moving one
  // in that list changes the paths below.
  const Node* bar = by_source(*side, "0.1.0");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->style.at("border-bottom"), "1px solid rgb(229, 231, 235)");
  EXPECT_EQ(bar->style.at("border-top"), "0px none");
  // The summary "border" takes the side that is drawn. Taken from the top side it would say that
  // the bar has no border at all.
  EXPECT_EQ(bar->style.at("border"), "1px solid rgb(229, 231, 235)") << "what a rule shows";
  EXPECT_TRUE(bar->visual);
  const Node* link = by_source(*side, "0.1.0.0");
  ASSERT_NE(link, nullptr);
  // The padding is taken off the link's box: 20 + 12 = 32 for x, 80 - 12 - 12 = 56 for the width
  // and 40 - 10 - 10 = 20 for the height. With nothing painted, the padded area cannot be seen and
  // could not be matched to a text layer drawn tightly.
  EXPECT_DOUBLE_EQ(link->box.x, 32) << "an unpainted link shows where its text is";
  EXPECT_DOUBLE_EQ(link->box.width, 56);
  EXPECT_DOUBLE_EQ(link->box.height, 20);
  const Node* input = by_source(*side, "0.1.1");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->kind, Kind::kText);
  EXPECT_EQ(input->text, "you@example.com");
  EXPECT_FALSE(input->style.contains("color")) << "the placeholder's colour is not in the file";
  const Node* control = by_source(*side, "0.1.2");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->kind, Kind::kBox);
  EXPECT_TRUE(control->children.empty()) << "the knob is part of the toggle";
  const Node* icon = by_source(*side, "0.1.3");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->kind, Kind::kImage) << "an unpainted button around an icon is the icon";
  const Node* text_node = by_source(*side, "0.1.4.0");
  ASSERT_NE(text_node, nullptr);
  EXPECT_EQ(text_node->style.at("opacity"), "0.4") << "opacity multiplies down the tree";
  const Node* box_input = by_source(*side, "0.1.5");
  ASSERT_NE(box_input, nullptr);
  EXPECT_EQ(box_input->text, "") << "a checkbox shows no value";
  EXPECT_EQ(box_input->kind, Kind::kBox);
}

TEST(DesignTreeReader, ReadsStrokesPerSideEffectsAndControls) {
  // The weights per side overrule the single stroke weight: that one says 1 for all sides, but the
  // top is 0 and must read as no border. A bottom rule is the usual case for this.
  const json header = layer(
      "2:1", "FRAME", box(1000, -500, 720, 32),
      {{"strokes", solid(0.9, 0.9, 0.9)},
       {"strokeWeight", 1},
       {"individualStrokeWeights", {{"top", 0}, {"right", 0}, {"bottom", 1}, {"left", 0}}},
       {"children",
        json::array({layer("2:2", "TEXT", box(1010, -490, 60, 10), {{"characters", "Home"}})})}});
  const json card =
      layer("2:3", "RECTANGLE", box(1000, -450, 100, 50),
            {{"fills", solid(1, 1, 1)},
             {"opacity", 0.5},
             {"effects", json::array({json{{"type", "DROP_SHADOW"},
                                           {"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0.1}}},
                                           {"offset", {{"x", 0}, {"y", 1}}},
                                           {"radius", 3},
                                           {"spread", 0}}})}});
  // The knob spans 1211 to 1221 in a track that spans 1200 to 1222. It is wholly inside, so it is
  // a part of the control, the same rule as for the page's toggle.
  const json toggle =
      layer("2:4", "FRAME", box(1200, -450, 22, 12),
            {{"fills", solid(0.3, 0.3, 0.9)},
             {"cornerRadius", 6},
             {"children", json::array({layer("2:5", "ELLIPSE", box(1211, -449, 10, 10),
                                             {{"fills", solid(1, 1, 1)}})})}});
  const json label =
      layer("2:6", "TEXT", box(1000, -400, 60, 10),
            {{"characters", "Plans"},
             {"style", {{"fontSize", 8}, {"textCase", "UPPER"}, {"textDecoration", "UNDERLINE"}}}});
  // The picture is twice the frame's size and boxes are scaled by that, but styles are not: the
  // border stays 1px and the shadow 1px and 3px. Style lengths are compared in the design's own
  // units.
  const auto side =
      read_design_tree(frame(json::array({header, card, toggle, label})).dump(), 1440, 800);
  ASSERT_TRUE(side) << side.error();
  const Node* bar = by_source(*side, "2:1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->style.at("border-bottom"), "1px solid rgb(230, 230, 230)");
  EXPECT_EQ(bar->style.at("border-top"), "0px none");
  const Node* box_node = by_source(*side, "2:3");
  ASSERT_NE(box_node, nullptr);
  EXPECT_EQ(box_node->style.at("box-shadow"), "rgba(0, 0, 0, 0.1) 0px 1px 3px 0px");
  EXPECT_EQ(box_node->style.at("opacity"), "0.5");
  const Node* control = by_source(*side, "2:4");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->kind, Kind::kBox) << "a painted track with its knob is one control";
  EXPECT_EQ(by_source(*side, "2:5"), nullptr) << "the knob is no element of its own";
  // The knob's shadow drawn as a blurred layer reaches past the track: no dot on its corner.
  json shadowed = toggle;
  // The blurred layer goes in at the front of the list, which is the bottom of the drawing, under
  // the knob. It ends at y -435 while the track ends at -438, so by its box alone it would count
  // as something reaching past the control. The blur marks it as a shadow.
  shadowed["children"].insert(
      shadowed["children"].begin(),
      layer("2:9", "ELLIPSE", box(1210, -447, 12, 12),
            {{"fills", solid(0, 0, 0)},
             {"opacity", 0.2},
             {"effects", json::array({json{{"type", "LAYER_BLUR"}, {"radius", 4}}})}}));
  const auto shadowed_side = read_design_tree(frame(json::array({shadowed})).dump(), 1440, 800);
  ASSERT_TRUE(shadowed_side);
  EXPECT_EQ(shadowed_side->nodes.size(), 1u);
  const Node* text_layer = by_source(*side, "2:6");
  ASSERT_NE(text_layer, nullptr);
  EXPECT_EQ(text_layer->style.at("text-transform"), "uppercase");
  EXPECT_EQ(text_layer->style.at("text-decoration"), "underline");
}

// Copies a layer and replaces whole keys. Nothing is merged deeper down: giving "children" or
// "style" replaces the entire list or object, so a variant has to name everything it wants to keep
// inside such a key.
json with(json node, const json& extra) {
  for (const auto& [key, value] : extra.items()) node[key] = value;
  return node;
}

// Puts the transparency on the paint's own opacity and leaves the colour's alpha at 1. This is the
// other place where a design can hold it, beside the layer's opacity.
json paint_with_opacity(double r, double g, double b, double opacity) {
  return json::array({json{{"type", "SOLID"},
                           {"opacity", opacity},
                           {"color", {{"r", r}, {"g", g}, {"b", b}, {"a", 1}}}}});
}

// The type style in the design's keys, with a fixed family so that size and weight are what
// varies.
json text_style_of(double size, double weight) {
  return json{{"fontFamily", "Inter"}, {"fontSize", size}, {"fontWeight", weight}};
}

// Designers draw the same screen in many ways: each habit read must give what the plain drawing
// gives (the element's box and the styles a page is held against), and no element more.
TEST(DesignTreeReader, ReadsDesignersHabitsAsTheScreenTheyDraw) {
  const json text_layer = layer("2:2", "TEXT", box(1010, -490, 60, 20),
                                {{"characters", "Home"}, {"style", text_style_of(16, 700)}});
  // The plain form has its stroke inside a 100 by 50 box, the way a page draws a border. The two
  // variants below shrink the box by what the stroke adds outside: 2 on each side gives 96 by 46
  // with radius 6, and half of it gives 98 by 48 with radius 7. All three look the same on screen,
  // so all must read as 100 by 50 with radius 8.
  const json stroked = layer("2:1", "FRAME", box(1010, -490, 100, 50),
                             {{"fills", solid(1, 1, 1)},
                              {"strokes", solid(0, 0, 1)},
                              {"strokeWeight", 2},
                              {"strokeAlign", "INSIDE"},
                              {"cornerRadius", 8}});
  // The header's bottom edge is at -500 + 32 = -468. The drawn rectangle covers -469 to -468. The
  // drawn line has no height but is 1 thick around y -468.5, so it covers the same strip. Both
  // must become the bottom border that the plain form states through its stroke weights.
  const json header = layer(
      "2:1", "FRAME", box(1000, -500, 720, 32),
      {{"fills", solid(1, 1, 1)},
       {"strokes", solid(0.9, 0.9, 0.9)},
       {"strokeWeight", 1},
       {"individualStrokeWeights", {{"top", 0}, {"right", 0}, {"bottom", 1}, {"left", 0}}},
       {"children", json::array({text_layer})}});
  // The weights per side stay in this copy, but there is no paint left to draw with. A border
  // found in the variants can therefore come from the drawn rule alone.
  const json bare_header = with(header, {{"strokes", json::array()}, {"strokeWeight", 1}});
  // A shadow moved down by 4, blurred by 12 and grown by 2. Drawn by hand behind the 200 by 100
  // card it is a rectangle 2 larger on each side and 4 lower: x 1100 - 2 = 1098, y -450 - 2 + 4 =
  // -448, size 204 by 104, radius 12 + 2 = 14. The reader has to find offset and spread again from
  // these two boxes.
  const json shadow_effect = json::array(
      {json{{"type", "DROP_SHADOW"},
            {"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0.25}}},
            {"offset", {{"x", 0}, {"y", 4}}},
            {"radius", 12},
            {"spread", 2}}});
  const json card = layer("2:1", "RECTANGLE", box(1100, -450, 200, 100),
                          {{"fills", solid(1, 1, 1)}, {"cornerRadius", 12},
                           {"effects", shadow_effect}});
  // The same text as a layer of its own, under the id the loop looks up. "Home" has four
  // characters. If all four take override 1, that override is the text's real style of 16 and 700.
  // If one in the list differs, the base style still holds for the text as a whole.
  const json lone_text = with(text_layer, {{"id", "2:1"}});
  const json picture = json::array({json{{"type", "IMAGE"}, {"scaleMode", "FILL"}}});
  // In the variant the picture is a 240 by 120 rectangle in a clipping frame of 200 by 100, so it
  // hangs over by 20 at the sides and by 10 above and below. What shows is the frame, and that is
  // the box expected.
  const json image = layer("2:1", "RECTANGLE", box(1100, -450, 200, 100),
                           {{"fills", picture}, {"cornerRadius", 12}});
  // The painted frame that the grouped variants must equal. For the stroke outside the group, the
  // box of 116 by 44 at (1002, -298) grows by 2 on each side to 120 by 48 at (1000, -300) and the
  // radius from 6 to 8. The blurred rectangle under the other variant follows the card's
  // arithmetic: 998, -300 - 2 + 4 = -298, 124 by 52, radius 10.
  const json button = layer(
      "2:1", "FRAME", box(1000, -300, 120, 48),
      {{"fills", solid(0, 0, 1)},
       {"cornerRadius", 8},
       {"children", json::array({layer("2:2", "TEXT", box(1024, -288, 72, 24),
                                       {{"characters", "Buy now"},
                                        {"style", text_style_of(16, 600)},
                                        {"fills", solid(1, 1, 1)}})})}});
  // Two whole trees that look alike, and the styles in which they must agree. In both trees the
  // element under test has the id 2:1.
  struct Case {
    const char* name;
    json plain;
    json habit;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"a stroke drawn outside the box", frame(json::array({stroked})),
       frame(json::array({with(stroked, {{"absoluteBoundingBox", box(1012, -488, 96, 46)},
                                         {"strokeAlign", "OUTSIDE"},
                                         {"cornerRadius", 6}})})),
       {"border", "border-radius", "background-color"}},
      {"a stroke centred on the edge", frame(json::array({stroked})),
       frame(json::array({with(stroked, {{"absoluteBoundingBox", box(1011, -489, 98, 48)},
                                         {"strokeAlign", "CENTER"},
                                         {"cornerRadius", 7}})})),
       {"border", "border-radius"}},
      {"a bottom border drawn as a thin rectangle", frame(json::array({header})),
       frame(json::array({with(bare_header,
                               {{"children", json::array({text_layer,
                                                          layer("2:9", "RECTANGLE",
                                                                box(1000, -469, 720, 1),
                                                                {{"fills", solid(0.9, 0.9, 0.9)}})})}})})),
       {"border", "border-top", "border-bottom", "background-color"}},
      {"a bottom border drawn as a line", frame(json::array({header})),
       frame(json::array({with(bare_header,
                               {{"children", json::array({text_layer,
                                                          layer("2:9", "LINE",
                                                                box(1000, -468.5, 720, 0),
                                                                {{"strokes", solid(0.9, 0.9, 0.9)},
                                                                 {"strokeWeight", 1}})})}})})),
       {"border", "border-top", "border-bottom"}},
      {"a shadow drawn as a blurred rectangle behind the card", frame(json::array({card})),
       frame(json::array(
           {layer("2:9", "RECTANGLE", box(1098, -448, 204, 104),
                  {{"fills", paint_with_opacity(0, 0, 0, 0.25)},
                   {"cornerRadius", 14},
                   {"effects", json::array({json{{"type", "LAYER_BLUR"}, {"radius", 12}}})}}),
            with(card, {{"effects", json::array()}})})),
       {"box-shadow", "background-color", "border-radius"}},
      {"a picture placed larger than its clipping frame", frame(json::array({image})),
       frame(json::array({layer(
           "2:1", "FRAME", box(1100, -450, 200, 100),
           {{"clipsContent", true},
            {"cornerRadius", 12},
            {"children", json::array({layer("2:8", "RECTANGLE", box(1080, -460, 240, 120),
                                            {{"fills", picture}})})}})})),
       {"border-radius"}},
      {"a button drawn as a rectangle and its label grouped", frame(json::array({button})),
       frame(json::array({layer(
           "2:1", "GROUP", box(1000, -300, 120, 48),
           {{"children", json::array({layer("2:7", "RECTANGLE", box(1000, -300, 120, 48),
                                            {{"fills", solid(0, 0, 1)}, {"cornerRadius", 8}}),
                                      button["children"][0]})}})})),
       {"background-color", "border-radius", "font-size", "font-weight", "color"}},
      {"a grouped button with its shadow drawn as a blurred rectangle under it",
       frame(json::array({with(button, {{"effects", shadow_effect}})})),
       frame(json::array(
           {layer("2:9", "RECTANGLE", box(998, -298, 124, 52),
                  {{"fills", paint_with_opacity(0, 0, 0, 0.25)},
                   {"cornerRadius", 10},
                   {"effects", json::array({json{{"type", "LAYER_BLUR"}, {"radius", 12}}})}}),
            layer("2:1", "GROUP", box(1000, -300, 120, 48),
                  {{"children", json::array({layer("2:7", "RECTANGLE", box(1000, -300, 120, 48),
                                                   {{"fills", solid(0, 0, 1)},
                                                    {"cornerRadius", 8}}),
                                             button["children"][0]})}})})),
       {"background-color", "border-radius", "box-shadow", "font-size", "color"}},
      {"a badge's rectangle stroked outside its group's box",
       frame(json::array({with(button, {{"strokes", solid(1, 1, 1)}, {"strokeWeight", 2}})})),
       frame(json::array({layer(
           "2:1", "GROUP", box(1002, -298, 116, 44),
           {{"children",
             json::array({layer("2:7", "RECTANGLE", box(1002, -298, 116, 44),
                                {{"fills", solid(0, 0, 1)},
                                 {"strokes", solid(1, 1, 1)},
                                 {"strokeWeight", 2},
                                 {"strokeAlign", "OUTSIDE"},
                                 {"cornerRadius", 6}}),
                          button["children"][0]})}})})),
       {"background-color", "border", "border-radius"}},
      {"a text restyled character by character over another base style",
       frame(json::array({lone_text})),
       frame(json::array({with(lone_text,
                               {{"style", text_style_of(18, 400)},
                                {"characterStyleOverrides", json::array({1, 1, 1, 1})},
                                {"styleOverrideTable",
                                 {{"1", {{"fontSize", 16}, {"fontWeight", 700}}}}}})})),
       {"font-size", "font-weight"}},
      {"an override on one character keeps the text's own style",
       frame(json::array({lone_text})),
       frame(json::array({with(lone_text,
                               {{"characterStyleOverrides", json::array({0, 0, 2})},
                                {"styleOverrideTable", {{"2", {{"fontWeight", 400}}}}}})})),
       {"font-size", "font-weight"}},
      {"a text's see-through colour on its fill rather than on the layer",
       frame(json::array({with(lone_text, {{"opacity", 0.6}, {"fills", solid(0, 0, 1)}})})),
       frame(json::array({with(lone_text, {{"fills", paint_with_opacity(0, 0, 1, 0.6)}})})),
       {"color", "opacity"}},
      {"a hidden layer", frame(json::array({button})),
       frame(json::array({button, layer("2:5", "TEXT", box(1000, -300, 100, 20),
                                        {{"visible", false}, {"characters", "Tooltip"}})})),
       {"background-color"}},
  };
  // A blurred glow of another shape behind a heading is a layer of its own, no shadow.
  const json glow = frame(json::array(
      {layer("3:1", "ELLIPSE", box(1000, -500, 400, 300),
             {{"fills", paint_with_opacity(0.5, 0.3, 1, 0.4)},
              {"effects", json::array({json{{"type", "LAYER_BLUR"}, {"radius", 80}}})}}),
       layer("3:2", "TEXT", box(1100, -380, 200, 40), {{"characters", "Launch faster"}})}));
  // The glow is 400 by 300 and the heading 200 by 40, so it cannot be the heading's outline grown
  // by a spread. Folding it in would lose a visible shape and give the text a shadow that nobody
  // drew.
  const auto glow_side = read_design_tree(glow.dump(), 720, 400);
  ASSERT_TRUE(glow_side);
  ASSERT_NE(by_source(*glow_side, "3:1"), nullptr);
  EXPECT_NE(by_source(*glow_side, "3:1"), by_source(*glow_side, "3:2"));
  EXPECT_FALSE(by_source(*glow_side, "3:2")->style.contains("box-shadow"));
  for (const auto& c : cases) {
    const auto plain = read_design_tree(c.plain.dump(), 720, 400);
    const auto habit = read_design_tree(c.habit.dump(), 720, 400);
    ASSERT_TRUE(plain && habit) << c.name;
    // The count catches what the style checks cannot: a rule, shadow or label that was read into
    // its element but also left behind as a node of its own.
    EXPECT_EQ(habit->nodes.size(), plain->nodes.size()) << c.name;
    const Node* want = by_source(*plain, "2:1");
    const Node* got = by_source(*habit, "2:1");
    ASSERT_NE(want, nullptr) << c.name;
    ASSERT_NE(got, nullptr) << c.name;
    // The kind and the box are compared in every case, the styles by the case's own keys. The
    // boxes get a small tolerance because they are rebuilt by adding and taking off stroke widths.
    EXPECT_EQ(got->kind, want->kind) << c.name;
    EXPECT_NEAR(got->box.x, want->box.x, 0.01) << c.name;
    EXPECT_NEAR(got->box.y, want->box.y, 0.01) << c.name;
    EXPECT_NEAR(got->box.width, want->box.width, 0.01) << c.name;
    EXPECT_NEAR(got->box.height, want->box.height, 0.01) << c.name;
    for (const auto& key : c.keys) {
      const auto a = want->style.find(key);
      const auto b = got->style.find(key);
      // A key missing on either side stops the test here. Without these checks the comparison
      // below would read through an end iterator.
      ASSERT_NE(a, want->style.end()) << c.name << ": " << key;
      ASSERT_NE(b, got->style.end()) << c.name << ": " << key;
      EXPECT_EQ(b->second, a->second) << c.name << ": " << key;
    }
  }
}

// A rule along a frame's edge is a border only where it runs along the whole side at the edge;
// a short bar or one inside the frame is an element of its own, and an icon's frame stays an icon.
TEST(DesignTreeReader, AThinLayerIsABorderOnlyAlongAWholeEdge) {
  // Builds a row of 400 by 40 with one word and the given thin layer. The word keeps the row from
  // being nothing but drawn shapes, so the outcome depends on the rule alone.
  const auto rule_in = [](json rule) {
    return frame(json::array({layer(
        "2:1", "FRAME", box(1000, -500, 400, 40),
        {{"children", json::array({layer("2:2", "TEXT", box(1010, -490, 60, 20),
                                         {{"characters", "Row"}}),
                                   std::move(rule)})}})}));
  };
  struct Case {
    const char* name;
    json tree;
    bool folded;
  };
  // The row covers 1000 to 1400 and -500 to -460. The first rule lies at -461 to -460 over the
  // full width, the second is 3 wide over the full height: both are borders. The short bar covers
  // 120 of 400 and the middle one lies 20 away from either edge. The thick one does touch the
  // bottom edge over the whole width, but 10 of 40 is too much for a border.
  const Case cases[] = {
      {"along the bottom", rule_in(layer("2:3", "RECTANGLE", box(1000, -461, 400, 1),
                                         {{"fills", solid(0.9, 0.9, 0.9)}})),
       true},
      {"along the left", rule_in(layer("2:3", "RECTANGLE", box(1000, -500, 3, 40),
                                       {{"fills", solid(0.9, 0.6, 0.1)}})),
       true},
      {"a short bar", rule_in(layer("2:3", "RECTANGLE", box(1000, -461, 120, 1),
                                    {{"fills", solid(0.9, 0.9, 0.9)}})),
       false},
      {"across the middle", rule_in(layer("2:3", "RECTANGLE", box(1000, -480, 400, 1),
                                          {{"fills", solid(0.9, 0.9, 0.9)}})),
       false},
      {"a thick bar", rule_in(layer("2:3", "RECTANGLE", box(1000, -470, 400, 10),
                                    {{"fills", solid(0.9, 0.9, 0.9)}})),
       false},
  };
  for (const auto& c : cases) {
    const auto side = read_design_tree(c.tree.dump(), 720, 400);
    ASSERT_TRUE(side) << c.name;
    const Node* row = by_source(*side, "2:1");
    ASSERT_NE(row, nullptr) << c.name;
    // The comparison is of pointers: a folded rule is found at the row itself. For the other cases
    // the lookup must not lead to the row, and the next check makes sure that the row got no
    // border from them either.
    EXPECT_EQ(by_source(*side, "2:3") == row, c.folded) << c.name;
    EXPECT_EQ(row->style.at("border") != "0px none", c.folded) << c.name;
  }
  // An icon button's frame holding its glyph is no row with a rule.
  const json icon = frame(json::array({layer(
      "3:1", "FRAME", box(1000, -500, 24, 24),
      {{"children", json::array({layer("3:2", "VECTOR", box(1004, -496, 16, 16),
                                       {{"strokes", solid(0, 0, 0)}})})}})}));
  // The vector is stroked but 16 by 16 in a 24 by 24 frame, so it lies along no edge. It has to
  // reach the icon rule and not be mistaken for a line.
  const auto icon_side = read_design_tree(icon.dump(), 720, 400);
  ASSERT_TRUE(icon_side);
  ASSERT_NE(by_source(*icon_side, "3:1"), nullptr);
  EXPECT_EQ(by_source(*icon_side, "3:1")->kind, Kind::kImage);
  // A cell holding an icon button and its bottom rule is a cell, not an icon.
  const json cell = frame(json::array({layer(
      "4:1", "FRAME", box(1000, -500, 64, 57),
      {{"children",
        json::array({layer("4:2", "FRAME", box(1016, -488, 32, 32),
                           {{"children", json::array({layer("4:3", "VECTOR",
                                                            box(1024, -480, 16, 16),
                                                            {{"strokes", solid(0, 0, 0)}})})}}),
                     layer("4:4", "RECTANGLE", box(1000, -444, 64, 1),
                           {{"fills", solid(0.9, 0.9, 0.9)}})})}})}));
  // The rule spans the cell's 64 width and ends at -443, which is the cell's bottom (-500 + 57).
  // Once it is folded, the only thing left in the cell is an icon, so the reader has to remember
  // that the cell was more than an icon's frame.
  const auto cell_side = read_design_tree(cell.dump(), 720, 400);
  ASSERT_TRUE(cell_side);
  const Node* cell_node = by_source(*cell_side, "4:1");
  ASSERT_NE(cell_node, nullptr);
  EXPECT_NE(cell_node->kind, Kind::kImage);
  EXPECT_EQ(cell_node->style.at("border-bottom"), "1px solid rgb(230, 230, 230)");
  ASSERT_NE(by_source(*cell_side, "4:2"), nullptr);
  EXPECT_EQ(by_source(*cell_side, "4:2")->kind, Kind::kImage);
  // A hidden tooltip kept in an icon button's frame does not make it a frame of words.
  json kept = icon;
  // The tooltip is added to the icon button in the copy, and the first tree stays as it was. It
  // lies above the frame and is not visible, so it must not count as content when the frame is
  // judged to be an icon.
  kept["children"][0]["children"].push_back(
      layer("3:3", "TEXT", box(1000, -530, 60, 20), {{"visible", false}, {"characters", "Tip"}}));
  const auto kept_side = read_design_tree(kept.dump(), 720, 400);
  ASSERT_TRUE(kept_side);
  ASSERT_NE(by_source(*kept_side, "3:1"), nullptr);
  EXPECT_EQ(by_source(*kept_side, "3:1")->kind, Kind::kImage);
}

TEST(PagePropertiesReader, ReadsSentencesWholeAndCollapsesWrappers) {
  // One sentence in three pieces, the middle one in its own element. The words must come back as
  // one text with a space between the pieces and no child left over, as a design has a single text
  // layer here.
  const json sentence = element("p", json::array({0, 0, 300, 24}), json::object(),
                                json::array({text("Save"),
                                             element("strong", json::array({40, 0, 30, 24}),
                                                     json::object(), json::array({text("50%")})),
                                             text("today")}));
  // The wrapper and the link have the same box. They show one thing: the blue comes from the outer
  // element and the words from the inner one, so the result needs something of both.
  const json wrapped =
      element("div", json::array({0, 100, 200, 40}), {{"background-color", "rgb(0, 0, 255)"}},
              json::array({element("a", json::array({0, 100, 200, 40}), json::object(),
                                   json::array({text("Buy")}), {{"class", "btn primary"}})}),
              {{"class", "wrap"}});
  const auto side = read_page_properties(page(json::array({sentence, wrapped})), 720, 600);
  ASSERT_TRUE(side) << side.error();
  ASSERT_EQ(side->nodes.size(), 2u);
  EXPECT_EQ(side->nodes[0].text, "Save 50% today");
  EXPECT_TRUE(side->nodes[0].children.empty());
  const Node& link = side->nodes[1];
  // The name comes from the inner element, and of its two classes the first alone is used.
  EXPECT_EQ(link.html_name, "a.btn");
  EXPECT_EQ(link.text, "Buy");
  EXPECT_EQ(link.style.at("background-color"), "rgb(0, 0, 255)")
      << "the wrapper's paint moves to the element";
  EXPECT_EQ(link.sources.size(), 2u);
}

// Other builds write a rule as a sharp inset shadow and room as a border that draws nothing: read
// as the border and the padding a designer sees. A soft shadow stays a shadow.
TEST(PagePropertiesReader, ReadsRulesAndRoomWrittenOtherwise) {
  // A case gives the styles written on the page and the four readings they must lead to. The
  // background that the loop adds is the same for all.
  struct Case {
    const char* name;
    json styles;
    const char* border_top;
    const char* border_bottom;
    const char* padding;
    const char* shadow;
  };
  // An inset shadow takes no room but a border does, so the padding beside the line gives up its
  // width: 15 becomes 14 plus a 1px border. With no padding it stays 0 and does not go negative. A
  // border without colour draws nothing, so its 1px is added to the padding, 7 to 8 and 11 to 12.
  // A blurred shadow, a list of two, or a line on a side that has a border already is left alone.
  const Case cases[] = {
      {"inset line at the bottom",
       {{"box-shadow", "rgb(229, 231, 235) 0px -1px 0px 0px inset"}, {"padding-bottom", "15px"}},
       "0px none", "1px solid rgb(229, 231, 235)", "0px 0px 14px 0px", "none"},
      {"inset line at the top without padding",
       {{"box-shadow", "rgb(0, 0, 0) 0px 2px 0px 0px inset"}}, "2px solid rgb(0, 0, 0)",
       "0px none", "0px 0px 0px 0px", "none"},
      {"soft inset shadow", {{"box-shadow", "rgba(0, 0, 0, 0.1) 0px 2px 4px 0px inset"}},
       "0px none", "0px none", "0px 0px 0px 0px", "rgba(0, 0, 0, 0.1) 0px 2px 4px 0px inset"},
      {"two inset lines", {{"box-shadow", "rgb(0, 0, 0) 0px 1px 0px 0px inset, rgb(0, 0, 0) 0px -1px 0px 0px inset"}},
       "0px none", "0px none", "0px 0px 0px 0px",
       "rgb(0, 0, 0) 0px 1px 0px 0px inset, rgb(0, 0, 0) 0px -1px 0px 0px inset"},
      {"inset line where a border is drawn",
       {{"box-shadow", "rgb(0, 0, 0) 0px -1px 0px 0px inset"},
        {"border-bottom-width", "2px"},
        {"border-bottom-style", "solid"},
        {"border-bottom-color", "rgb(255, 0, 0)"}},
       "0px none", "2px solid rgb(255, 0, 0)", "0px 0px 0px 0px",
       "rgb(0, 0, 0) 0px -1px 0px 0px inset"},
      {"transparent border around padding",
       {{"border-top-width", "1px"}, {"border-top-style", "solid"},
        {"border-right-width", "1px"}, {"border-right-style", "solid"},
        {"border-bottom-width", "1px"}, {"border-bottom-style", "solid"},
        {"border-left-width", "1px"}, {"border-left-style", "solid"},
        {"padding-top", "7px"}, {"padding-right", "11px"},
        {"padding-bottom", "7px"}, {"padding-left", "11px"}},
       "0px none", "0px none", "8px 12px 8px 12px", "none"},
  };
  for (const auto& c : cases) {
    json styles = c.styles;
    // The background makes the bar paint something in every case, also in those where no border is
    // drawn, so there is one node to look at each time.
    styles["background-color"] = "rgb(250, 250, 250)";
    const auto side =
        read_page_properties(page(json::array({element("div", json::array({0, 0, 720, 64}),
                                                        styles)})),
                             720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_EQ(side->nodes.size(), 1u) << c.name;
    const Node& bar = side->nodes[0];
    // A side has its own key in the style when the sides were written out; otherwise the common
    // "border" speaks for all four. Reading a side's key directly would throw for a bar without
    // any border.
    const auto border = [&bar](const char* key) {
      return bar.style.contains(key) ? bar.style.at(key) : bar.style.at("border");
    };
    EXPECT_EQ(border("border-top"), c.border_top) << c.name;
    EXPECT_EQ(border("border-bottom"), c.border_bottom) << c.name;
    EXPECT_EQ(bar.style.at("padding"), c.padding) << c.name;
    EXPECT_EQ(bar.style.at("box-shadow"), c.shadow) << c.name;
  }
}

// A designer's divider drawn as a sharp inner shadow is read as the page's is: the border on that
// side, the auto layout's padding beside it holding the line. A soft inner shadow stays one.
TEST(DesignTreeReader, ReadsASharpInnerShadowAlongASideAsItsBorder) {
  // A radius of 0 gives a hard line and any blur a real shadow. The sign of y picks the side: a
  // shadow moved up by 1 inside the box shows along the bottom.
  const auto inner = [](double y, double radius) {
    return json::array({json{{"type", "INNER_SHADOW"},
                             {"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 1}}},
                             {"offset", {{"x", 0}, {"y", y}}},
                             {"radius", radius},
                             {"spread", 0}}});
  };
  // The paddings of 12 are equal, so the change to 11 can be seen on the bottom side alone: 11 of
  // room and 1 of line make up the 12 that was drawn. The paddings at left and right are not given
  // and read as 0.
  const json bar = layer("3:1", "FRAME", box(1000, -500, 720, 40),
                         {{"fills", solid(1, 1, 1)},
                          {"layoutMode", "HORIZONTAL"},
                          {"paddingTop", 12},
                          {"paddingBottom", 12},
                          {"effects", inner(-1, 0)}});
  // This one is moved by 2 and blurred by 4. It stays a shadow and is written the way the browser
  // writes it, colour first and "inset" last, so the two sides can be compared as text.
  const json soft = layer("3:2", "FRAME", box(1000, -400, 720, 40),
                          {{"fills", solid(1, 1, 1)}, {"effects", inner(2, 4)}});
  const auto side = read_design_tree(frame(json::array({bar, soft})).dump(), 1440, 800);
  ASSERT_TRUE(side) << side.error();
  const Node* ruled = by_source(*side, "3:1");
  ASSERT_NE(ruled, nullptr);
  EXPECT_EQ(ruled->style.at("border-bottom"), "1px solid rgb(0, 0, 0)");
  EXPECT_EQ(ruled->style.at("border-top"), "0px none");
  EXPECT_EQ(ruled->style.at("box-shadow"), "none");
  EXPECT_EQ(ruled->style.at("padding"), "12px 0px 11px 0px");
  const Node* shadowed = by_source(*side, "3:2");
  ASSERT_NE(shadowed, nullptr);
  EXPECT_EQ(shadowed->style.at("box-shadow"), "rgb(0, 0, 0) 0px 2px 4px 0px inset");
  EXPECT_EQ(shadowed->style.at("border"), "0px none");
}

// Items spaced by margins instead of a gap are spaced as a gap spaces them: the room between
// every two of them, when it is the same, is the container's gap.
TEST(PagePropertiesReader, ReadsEvenMarginsBetweenItemsAsTheGap) {
  // A painted square of 40 at the given x. The styles are taken by value, so the colour can be
  // added without touching the caller's. The x positions in the cases already include the margins,
  // as a browser's layout would.
  const auto item = [](double x, json styles) {
    styles["background-color"] = "rgb(0, 0, 255)";
    return element("div", json::array({x, 0, 40, 40}), styles);
  };
  struct Case {
    const char* name;
    json container;
    json items;
    const char* gap;
  };
  // The squares start at 0, 52 and 104, so the room between them is 52 - 40 = 12 each time. A gap
  // of 4 and a margin of 8 add up to the same 12. Rooms of 12 and 20 are no common gap, and a
  // margin of -10 is no gap either, so both stay 0px. An element with "display: contents" has no
  // box, so the item inside it takes part as if it stood in the row itself.
  const Case cases[] = {
      {"left margins after the first", {{"display", "flex"}},
       json::array({item(0, {}), item(52, {{"margin-left", "12px"}}),
                    item(104, {{"margin-left", "12px"}})}),
       "12px"},
      {"right margins but the last", {{"display", "flex"}},
       json::array({item(0, {{"margin-right", "8px"}}), item(48, {{"margin-right", "8px"}}),
                    item(96, {})}),
       "8px"},
      {"margins added to a gap", {{"display", "flex"}, {"gap", "4px"}},
       json::array({item(0, {}), item(52, {{"margin-left", "8px"}}),
                    item(104, {{"margin-left", "8px"}})}),
       "12px"},
      {"uneven margins", {{"display", "flex"}},
       json::array({item(0, {}), item(52, {{"margin-left", "12px"}}),
                    item(112, {{"margin-left", "20px"}})}),
       "0px"},
      {"overlapping items", {{"display", "flex"}},
       json::array({item(0, {}), item(30, {{"margin-left", "-10px"}}),
                    item(60, {{"margin-left", "-10px"}})}),
       "0px"},
      {"a column's top margins", {{"display", "flex"}, {"flex-direction", "column"}},
       json::array({element("div", json::array({0, 0, 40, 40}), {{"background-color", "rgb(0, 0, 255)"}}),
                    element("div", json::array({0, 56, 40, 40}),
                            {{"background-color", "rgb(0, 0, 255)"}, {"margin-top", "16px"}})}),
       "16px"},
      {"items grouped by an element that lays out nothing", {{"display", "flex"}},
       json::array({item(0, {}),
                    element("div", json::array({0, 0, 0, 0}), {{"display", "contents"}},
                            json::array({item(52, {{"margin-left", "12px"}})})),
                    item(104, {{"margin-left", "12px"}})}),
       "12px"},
  };
  for (const auto& c : cases) {
    json container = c.container;
    container["background-color"] = "rgb(240, 240, 240)";
    const auto side = read_page_properties(
        page(json::array({element("div", json::array({0, 0, 400, 100}), container, c.items)})),
        720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_FALSE(side->nodes.empty()) << c.name;
    // A parent comes before its children, so the first node is the container whose gap is asked
    // for.
    EXPECT_EQ(side->nodes[0].style.at("gap"), c.gap) << c.name;
  }
}

// A bordered section whose padding a wrapper inside its border holds (a container div) is one
// box: the wrapper's layout with the section's border and edges.
TEST(PagePropertiesReader, AWrapperFillingABorderedBoxIsThatBox) {
  // The wrapper starts at x 4 and is 716 wide: exactly what the section's 720 leaves beside its
  // left border of 4. Its top and height are the section's own. That is what makes the two one
  // box.
  const json inner = element(
      "div", json::array({4, 10, 716, 44}),
      {{"display", "flex"}, {"gap", "12px"}, {"padding-top", "12px"}, {"padding-right", "16px"},
       {"padding-bottom", "12px"}, {"padding-left", "16px"}},
      json::array({element("p", json::array({20, 22, 300, 20}), json::object(),
                           json::array({text("Your trial ends soon.")})),
                   element("a", json::array({332, 22, 100, 20}), {{"display", "block"}},
                           json::array({text("Upgrade")}))}));
  // The section lays its single child out in a column, but the wrapper is what places the
  // paragraph and the link. The row and the 12px gap expected below are therefore the wrapper's,
  // while background, border and outer edges are the section's.
  const json section = element("section", json::array({0, 10, 720, 44}),
                               {{"display", "flex"},
                                {"flex-direction", "column"},
                                {"background-color", "rgb(255, 251, 235)"},
                                {"border-left-width", "4px"},
                                {"border-left-style", "solid"},
                                {"border-left-color", "rgb(245, 158, 11)"}},
                               json::array({inner}));
  const auto side = read_page_properties(page(json::array({section})), 720, 600);
  ASSERT_TRUE(side) << side.error();
  // The three nodes are the joined box, the paragraph and the link.
  ASSERT_EQ(side->nodes.size(), 3u) << "the section and its wrapper are one box";
  const Node& box = side->nodes[0];
  EXPECT_EQ(box.style.at("padding"), "12px 16px 12px 16px");
  EXPECT_EQ(box.style.at("flex-direction"), "row");
  EXPECT_EQ(box.style.at("gap"), "12px");
  EXPECT_EQ(box.style.at("border-left"), "4px solid rgb(245, 158, 11)");
  EXPECT_DOUBLE_EQ(box.box.x, 0) << "the border's edges are the box's";
  EXPECT_DOUBLE_EQ(box.box.width, 720);

  // With padding of its own the section is a box of its own around the wrapper.
  json padded = section;
  // Changes the style in a copy and leaves the layout numbers as they are. Padding on both boxes
  // could not be told apart after joining them, so the section and the wrapper stay two nodes,
  // four with the paragraph and the link.
  padded["computedStyles"]["padding-top"] = "2px";
  const auto kept = read_page_properties(page(json::array({padded})), 720, 600);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->nodes.size(), 4u);
}

// The file trims every text node: a sentence is put together again as it reads, with the words
// of links and other inline elements in it, and punctuation kept against its word.
TEST(PagePropertiesReader, ReadsSentencesWithLinksAsTheyRead) {
  const json inline_display{{"display", "inline"}};
  // The link's box is the same in each case, so whether it joins the sentence is decided by its
  // styles and not by where it stands.
  const auto link = [&](const std::string& words, json styles) {
    return element("a", json::array({40, 0, 30, 24}), styles, json::array({text(words)}),
                   {{"href", "#"}});
  };
  struct Case {
    const char* name;
    json children;
    const char* sentence;
    std::size_t elements;
  };
  // A space goes between two pieces except before a comma, full stop or closing bracket and after
  // an opening bracket. The last two cases must not join: one link is painted and laid out as a
  // block of its own, and a button is a control even with an inline display. Their words stay out
  // of the sentence and they count as a second element.
  const Case cases[] = {
      {"a link, then a comma",
       json::array({text("Read the"), link("docs", inline_display), text(", then start.")}),
       "Read the docs, then start.", 1},
      {"a link in brackets",
       json::array({text("See the notes ("), link("changes", inline_display), text(") first")}),
       "See the notes (changes) first", 1},
      {"bold words before a full stop",
       json::array({text("Save"),
                    element("strong", json::array({40, 0, 30, 24}), inline_display,
                            json::array({text("50%")})),
                    text(".")}),
       "Save 50%.", 1},
      {"a link drawn as a button stays a thing of its own",
       json::array({text("Ready?"),
                    link("Start", {{"display", "inline-block"},
                                   {"background-color", "rgb(0, 0, 255)"}})}),
       "Ready?", 2},
      {"a button in a sentence stays a thing of its own",
       json::array({text("Ready?"),
                    element("button", json::array({40, 0, 30, 24}), inline_display,
                            json::array({text("Start")}))}),
       "Ready?", 2},
  };
  for (const auto& c : cases) {
    const json p = element("p", json::array({0, 0, 300, 24}), {{"display", "block"}}, c.children);
    const auto side = read_page_properties(page(json::array({p})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_EQ(side->nodes.size(), c.elements) << c.name;
    // The paragraph is the first node in all cases, also where a button follows as the second.
    EXPECT_EQ(side->nodes[0].text, c.sentence) << c.name;
  }
}

// A field that paints nothing (the input in a search box whose wrapper draws the border) shows
// one line of text, centred in its height; a painted field shows its whole box.
TEST(PagePropertiesReader, AnUnpaintedFieldShowsItsLine) {
  struct Case {
    const char* name;
    json styles;
    double y;
    double height;
  };
  // Without a line height the line is 1.2 times the font: 14 * 1.2 = 16.8, centred in the 40 high
  // field at 100 + (40 - 16.8) / 2 = 111.6. With 20px set it is at 100 + (40 - 20) / 2 = 110. A
  // single drawn border is enough to make the whole box visible, so the last case keeps 100 and
  // 40.
  const Case cases[] = {
      {"unpainted, line height from the font", {{"font-size", "14px"}}, 111.6, 16.8},
      {"unpainted, line height set", {{"font-size", "14px"}, {"line-height", "20px"}}, 110, 20},
      {"painted",
       {{"font-size", "14px"},
        {"border-top-width", "1px"},
        {"border-top-style", "solid"},
        {"border-top-color", "rgb(209, 213, 219)"}},
       100, 40},
  };
  for (const auto& c : cases) {
    // The field is the same 300 by 40 at y 100 in all cases; the placeholder is its only text.
    const json field = element("input", json::array({20, 100, 300, 40}), c.styles, json::array(),
                               {{"type", "search"}, {"placeholder", "Search projects"}});
    const auto side = read_page_properties(page(json::array({field})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_EQ(side->nodes.size(), 1u) << c.name;
    EXPECT_EQ(side->nodes[0].text, "Search projects") << c.name;
    EXPECT_NEAR(side->nodes[0].box.y, c.y, 0.01) << c.name;
    EXPECT_NEAR(side->nodes[0].box.height, c.height, 0.01) << c.name;
  }
}

// A flex box sets its text as one item, shrunk to its words and placed as the box aligns its
// items (a day's number in its date cell): a box that paints nothing and holds no more than one
// line shows that line, where the alignment puts it, and its words where the other axis does.
TEST(PagePropertiesReader, AnUnpaintedFlexBoxShowsItsOneLineWhereItPlacesIt) {
  struct Case {
    const char* name;
    json styles;
    double height;  // the element's box on the page, 36px wide at (100, 200)
    double y;
    // The height the node must be read with: the line's when the box is shrunk to it, the
    // element's own when it is not.
    double line;
    // The text-align expected in the result. In the flex cases it may differ from the one in the
    // styles, because the alignment of the item decides where the words are.
    const char* align;
    bool icon_beside = false;  // an icon set on the line before the words
  };
  // The base for nearly all cases: a line of 20 in a box of 36, with words at the start. A result
  // other than "start" therefore shows that the alignment was read.
  const json type{{"font-size", "14px"}, {"line-height", "20px"}, {"text-align", "start"}};
  // Lays more styles over a copy of the base, and a key given again wins, as text-align does in
  // some cases. Inside this test the name hides the function of the same name above.
  const auto with = [&](json more) {
    json out = type;
    for (auto& [key, value] : more.items()) out[key] = value;
    return out;
  };
  // A 20 high line in a 36 high box leaves 16: centred it starts at 200 + 8 = 208, at the end at
  // 216, stretched at 200. In a row align-items sets the height and justify-content the words; in
  // a column the two change places. Without a line height 15px gives 15 * 1.2 = 18, so 200 + (30 -
  // 18) / 2 = 206. A box of 40 has room for two lines of 20, so how many lines it holds is unknown
  // and it stays whole.
  const Case cases[] = {
      {"row, centred both ways",
       with({{"display", "flex"}, {"align-items", "center"}, {"justify-content", "center"}}), 36,
       208, 20, "center"},
      {"inline row, set at the end both ways",
       with({{"display", "inline-flex"}, {"align-items", "flex-end"}, {"justify-content", "end"}}),
       36, 216, 20, "right"},
      {"row, stretched: the line at the top, the words at the start",
       with({{"display", "flex"}, {"text-align", "center"}}), 36, 200, 20, "left"},
      {"column, centred both ways",
       with({{"display", "flex"}, {"flex-direction", "column"}, {"justify-content", "center"},
             {"align-items", "center"}}),
       36, 208, 20, "center"},
      {"column, stretched across: its own text-align holds",
       with({{"display", "flex"}, {"flex-direction", "column"}, {"text-align", "right"}}), 36, 200,
       20, "right"},
      {"line height from the font",
       {{"font-size", "15px"}, {"display", "flex"}, {"align-items", "center"},
        {"justify-content", "center"}},
       30, 206, 18, "center"},
      {"room for two lines: the box as it is",
       with({{"display", "flex"}, {"align-items", "center"}, {"justify-content", "center"}}), 40,
       200, 40, "start"},
      {"a fill shows the whole box",
       with({{"display", "flex"}, {"align-items", "center"}, {"justify-content", "center"},
             {"background-color", "rgb(79, 70, 229)"}}),
       36, 200, 36, "start"},
      {"a block sets its line by its text-align", with({{"display", "block"}}), 36, 200, 36,
       "start"},
      {"a reversed row is left as it is",
       with({{"display", "flex"}, {"flex-direction", "row-reverse"}, {"align-items", "center"}}),
       36, 200, 36, "start"},
      {"items spread over the column are left as they are",
       with({{"display", "flex"}, {"flex-direction", "column"},
             {"justify-content", "space-between"}}),
       36, 200, 36, "start"},
      {"a grid centring its item: the line's height, the words where text-align sets them",
       with({{"display", "grid"}, {"align-items", "center"}, {"text-align", "center"}}), 36, 208,
       20, "center"},
      {"a grid stretching its item: the line at the top",
       with({{"display", "inline-grid"}}), 36, 200, 20, "start"},
      {"an icon on the line: the line's height, the words where they were",
       with({{"display", "flex"}, {"align-items", "center"}, {"justify-content", "center"}}), 36,
       208, 20, "start", true},
  };
  for (const auto& c : cases) {
    json children = json::array({text("12")});
    // The icon goes in before the words. It shares the line with them, so centring moves the pair
    // and not the words alone; that is why this case expects the line's height but leaves the
    // text-align as written.
    if (c.icon_beside) {
      const json path = element("path", json::array({104, 210, 10, 10}),
                                {{"fill", "none"}, {"stroke", "rgb(17, 24, 39)"}});
      children.insert(children.begin(), element("svg", json::array({104, 210, 12, 12}),
                                                json::object(), json::array({path})));
    }
    const json cell =
        element("button", json::array({100, 200, 36, c.height}), c.styles, children);
    const auto side = read_page_properties(page(json::array({cell})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    // The icon is a node of its own beside the button. The button comes first either way, so the
    // checks below look at the same element in every case.
    ASSERT_EQ(side->nodes.size(), c.icon_beside ? 2u : 1u) << c.name;
    const Node& n = side->nodes[0];
    EXPECT_EQ(n.text, "12") << c.name;
    // Position and width across stay the element's own even when the height is cut down to the
    // line. The words' place in that width is told by text-align instead.
    EXPECT_NEAR(n.box.x, 100, 0.01) << c.name;
    EXPECT_NEAR(n.box.width, 36, 0.01) << c.name;
    EXPECT_NEAR(n.box.y, c.y, 0.01) << c.name;
    EXPECT_NEAR(n.box.height, c.line, 0.01) << c.name;
    EXPECT_EQ(n.style.at("text-align"), c.align) << c.name;
  }
}

// A dot on an icon button's corner reaches past the button: it is an element of its own on both
// sides, so its colour, its size and its absence show. A knob inside its track stays part of it.
TEST(Readers, ADotOnAControlsCornerIsAnElementOfItsOwn) {
  // Both dots get the same colour and are placed out of the flow, so their position is the only
  // thing that tells them apart.
  const json red{{"background-color", "rgb(239, 68, 68)"}, {"position", "absolute"}};
  // The button covers 100 to 140 both ways. The first dot spans 133 to 143 and starts at y 97, so
  // it sticks out at the right and the top. The second lies at 104 to 112 in both directions,
  // wholly inside.
  const json page_button = element(
      "button", json::array({100, 100, 40, 40}),
      {{"background-color", "rgb(255, 255, 255)"}, {"border-radius", "8px"},
       {"border-top-width", "1px"}, {"border-top-style", "solid"},
       {"border-top-color", "rgb(229, 231, 235)"}},
      json::array(
          {element("svg", json::array({111, 111, 18, 18}), json::object(),
                   json::array({element("path", json::array({112, 112, 16, 16}))})),
           element("span", json::array({133, 97, 10, 10}), red),
           element("span", json::array({104, 104, 8, 8}), red)}));
  const auto delivered = read_page_properties(page(json::array({page_button})), 720, 600);
  ASSERT_TRUE(delivered) << delivered.error();
  ASSERT_EQ(delivered->nodes.size(), 3u) << "the button, its icon and the corner dot";
  EXPECT_EQ(delivered->nodes[0].kind, Kind::kBox);
  // Under the button, "0.1.0", the svg is child 0 and the corner dot child 1. Finding child 1 here
  // shows that the right dot was kept and the inner one, child 2, was taken in by the button.
  EXPECT_EQ(delivered->nodes[2].sources.front(), "0.1.0.1");
  EXPECT_EQ(delivered->nodes[2].style.at("background-color"), "rgb(239, 68, 68)");

  // The same button in the design: it covers 1100 to 1140 and -400 to -360. The first dot reaches
  // x 1143 and starts at y -403, the second lies inside. Both readers have to draw the line at the
  // same place, or a dot would show up as extra or missing.
  const json design_button = layer(
      "2:1", "FRAME", box(1100, -400, 40, 40),
      {{"fills", solid(1, 1, 1)},
       {"strokes", solid(0.9, 0.9, 0.9)},
       {"children",
        json::array({layer("2:2", "INSTANCE", box(1111, -389, 18, 18),
                           {{"children", json::array({layer("2:3", "VECTOR",
                                                            box(1112, -388, 16, 16))})}}),
                     layer("2:4", "FRAME", box(1133, -403, 10, 10), {{"fills", solid(1, 0, 0)}}),
                     layer("2:5", "FRAME", box(1104, -396, 8, 8), {{"fills", solid(1, 0, 0)}})})}});
  const auto expected = read_design_tree(frame(json::array({design_button})).dump(), 720, 400);
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_NE(by_source(*expected, "2:2"), nullptr);
  const Node* dot = by_source(*expected, "2:4");
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->kind, Kind::kBox);
  EXPECT_EQ(by_source(*expected, "2:5"), nullptr) << "a part inside the control is the control's";
}

// A frame that paints nothing around an icon is the icon; around a painted frame holding an icon
// (a timeline's marker circle in its rail) it only places that frame, which is a control of its
// own with its icon, as the page reads the same build.
TEST(DesignTreeReader, AFrameAroundAPaintedMarkerIsNoIcon) {
  // The vector and the instance around it are shared by the cases; what changes is the layer
  // between them and the rail.
  const json vector = layer("2:4", "VECTOR", box(1111, -389, 12, 12));
  const json icon = layer("2:3", "INSTANCE", box(1109, -391, 16, 16),
                          {{"children", json::array({vector})}});
  struct Case {
    const char* name;
    json inner;
    Kind outer_kind;
    const char* control_source;  // the layer read as a painted control, if any
  };
  // What decides is a painted layer that holds an icon. A plain filled rectangle is paint too, but
  // nothing is inside it, so it is a part of the drawing and the rail is still a picture. The
  // circle is painted and has the icon as its child, so it becomes a box of its own and the rail
  // is left as a container around it.
  const Case cases[] = {
      {"a bare icon", icon, Kind::kImage, nullptr},
      {"an unpainted frame around the icon",
       layer("2:2", "FRAME", box(1100, -400, 34, 34), {{"children", json::array({icon})}}),
       Kind::kImage, nullptr},
      {"a filled shape drawn inside the icon",
       layer("2:2", "RECTANGLE", box(1104, -396, 24, 24), {{"fills", solid(0.9, 0.9, 0.9)}}),
       Kind::kImage, nullptr},
      {"a painted circle around the icon",
       layer("2:2", "FRAME", box(1100, -400, 34, 34),
             {{"fills", solid(0.95, 0.95, 0.96)},
              {"strokes", solid(1, 1, 1)},
              {"strokeWeight", 4},
              {"cornerRadius", 17},
              {"children", json::array({icon})}}),
       Kind::kContainer, "2:2"},
  };
  for (const auto& c : cases) {
    // The rail paints nothing and is twice as high as the marker, 68 against 34, like a rail that
    // goes on below its marker.
    const json rail = layer("2:1", "FRAME", box(1100, -400, 34, 68),
                            {{"layoutMode", "VERTICAL"}, {"children", json::array({c.inner})}});
    const auto side = read_design_tree(frame(json::array({rail})).dump(), 720, 400);
    ASSERT_TRUE(side) << side.error();
    const Node* outer = by_source(*side, "2:1");
    ASSERT_NE(outer, nullptr) << c.name;
    EXPECT_EQ(outer->kind, c.outer_kind) << c.name;
    // The cases read as a picture name no control and are done here.
    if (c.control_source == nullptr) continue;
    const Node* control = by_source(*side, c.control_source);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->kind, Kind::kBox) << c.name;
    EXPECT_NE(by_source(*side, "2:3"), nullptr) << c.name << ": the marker's icon";
  }
}

// Both sides tell what is placed out of the flow (held to its holder's edges), in one form.
TEST(Readers, ReadWhatIsPlacedOutOfTheFlow) {
  // The element is a bar of 2 by 200 without text or children. The fill is what makes it something
  // to see, so it is read as a node in each case.
  const json fill{{"background-color", "rgb(229, 231, 235)"}};
  // A relative element may be shifted but keeps its place in the flow, so it counts with the
  // static one. The test asks whether the key is there at all: in the flow it must be left out,
  // not set to another value.
  const std::pair<const char*, bool> pages[] = {
      {"absolute", true}, {"fixed", true}, {"relative", false}, {"static", false}};
  for (const auto& [position, placed] : pages) {
    json styles = fill;
    styles["position"] = position;
    const auto side = read_page_properties(
        page(json::array({element("span", json::array({100, 100, 2, 200}), styles)})), 720, 600);
    ASSERT_TRUE(side) << position;
    ASSERT_EQ(side->nodes.size(), 1u) << position;
    EXPECT_EQ(side->nodes[0].style.contains("position"), placed) << position;
  }
  // The design says the same with its own two words. A layer set to "AUTO" takes part in its
  // parent's layout and must not carry the key.
  const std::pair<const char*, bool> designs[] = {{"ABSOLUTE", true}, {"AUTO", false}};
  for (const auto& [positioning, placed] : designs) {
    const json line = layer("2:1", "FRAME", box(1100, -400, 2, 200),
                            {{"fills", solid(0.9, 0.9, 0.92)}, {"layoutPositioning", positioning}});
    const auto side = read_design_tree(frame(json::array({line})).dump(), 720, 400);
    ASSERT_TRUE(side) << side.error();
    ASSERT_EQ(side->nodes.size(), 1u) << positioning;
    EXPECT_EQ(side->nodes[0].style.contains("position"), placed) << positioning;
  }
}

// A small holder of icons side by side (a row of social links) is a group: each icon is one of
// its own and the holder keeps its gap. Icons stacked on one another draw one icon.
TEST(Readers, IconsSideBySideAreAGroupNotOneIcon) {
  struct Case {
    const char* name;
    double second_x;  // where the second icon starts; the first spans 100..116
    Kind holder_kind;
  };
  // At 128 the second icon starts 12 after the first ends at 116. At 100 both cover the same area
  // and are seen as a single drawing.
  const Case cases[] = {
      {"two icons 12px apart", 128, Kind::kContainer},
      {"two icons drawn over each other", 100, Kind::kImage},
  };
  for (const auto& c : cases) {
    const auto svg = [](double x) {
      return element("svg", json::array({x, 100, 16, 16}), json::object(),
                     json::array({element("path", json::array({x + 2, 102, 12, 12}))}));
    };
    // The holder is just as wide as what it holds: 128 - 100 + 16 = 44 for the two side by side,
    // 16 for the two on each other. The 12px gap is set in both cases, so the gap alone cannot
    // decide.
    const json holder = element("div", json::array({100, 100, c.second_x - 100 + 16, 16}),
                                {{"display", "flex"}, {"gap", "12px"}},
                                json::array({svg(100), svg(c.second_x)}));
    const auto delivered = read_page_properties(page(json::array({holder})), 720, 600);
    ASSERT_TRUE(delivered) << c.name;
    ASSERT_FALSE(delivered->nodes.empty()) << c.name;
    EXPECT_EQ(delivered->nodes[0].kind, c.holder_kind) << c.name << " (page)";

    // The frame starts at x 1000 and is read at its own size, so adding 1000 to a page x gives the
    // same place in the picture. The vector's id is the icon's with a letter added, which keeps
    // the ids apart.
    const auto icon = [](const std::string& id, double x) {
      return layer(id, "INSTANCE", box(1000 + x, -400, 16, 16),
                   {{"children", json::array({layer(id + "v", "VECTOR",
                                                    box(1002 + x, -398, 12, 12))})}});
    };
    const json frame_layer = layer(
        "2:1", "FRAME", box(1100, -400, c.second_x - 100 + 16, 16),
        {{"layoutMode", "HORIZONTAL"}, {"itemSpacing", 12},
         {"children", json::array({icon("2:2", 100), icon("2:3", c.second_x)})}});
    const auto expected = read_design_tree(frame(json::array({frame_layer})).dump(), 720, 400);
    ASSERT_TRUE(expected) << expected.error();
    const Node* group = by_source(*expected, "2:1");
    ASSERT_NE(group, nullptr) << c.name;
    EXPECT_EQ(group->kind, c.holder_kind) << c.name << " (design)";
    // The gap and the count of children mean something for a group alone; the icon drawn from two
    // parts has given up its parts.
    if (c.holder_kind == Kind::kContainer) {
      EXPECT_EQ(group->style.at("gap"), "12px") << c.name;
      EXPECT_EQ(group->children.size(), 2u) << c.name;
    }
  }
}

// A holder as high as its one icon and much wider (a table cell's line centring a tick) places
// the icon: it is a layout box on both sides, however wide its column is. A holder about the
// icon's size, or square around it, is the icon.
TEST(Readers, AStripAroundOneIconIsLayoutNotTheIcon) {
  struct Case {
    const char* name;
    double width;
    double height;
    Kind holder_kind;
  };
  // The icon is 18 by 18. A line of 54 by 18 is three times as wide as high and is layout, and so
  // is 84. At 30 by 18 the holder is still about the icon's size. The 40 by 40 holder is wider
  // than that one but has room on all four sides alike, as an icon button has, so width alone does
  // not decide.
  const Case cases[] = {
      {"a line three times the icon's width", 54, 18, Kind::kContainer},
      {"a line as wide as a narrow column", 84, 18, Kind::kContainer},
      {"a holder a little wider than the icon", 30, 18, Kind::kImage},
      {"a square holder around the icon", 40, 40, Kind::kImage},
  };
  for (const auto& c : cases) {
    // The icon is centred both ways, so in the 54 wide line it starts at 100 + (54 - 18) / 2 =
    // 118, and in the square at 111 in both directions.
    const double icon_x = 100 + (c.width - 18) / 2;
    const double icon_y = 100 + (c.height - 18) / 2;
    const json svg = element("svg", json::array({icon_x, icon_y, 18, 18}), json::object(),
                             json::array({element("path", json::array({icon_x + 3, icon_y + 3,
                                                                       12, 12}))}));
    const json holder = element("div", json::array({100, 100, c.width, c.height}),
                                {{"display", "flex"}, {"justify-content", "center"}},
                                json::array({svg}));
    const auto delivered = read_page_properties(page(json::array({holder})), 720, 600);
    ASSERT_TRUE(delivered) << c.name;
    ASSERT_FALSE(delivered->nodes.empty()) << c.name;
    EXPECT_EQ(delivered->nodes[0].kind, c.holder_kind) << c.name << " (page)";

    // Turns the page's position into the design's: x plus 1000, and y minus 500, as the frame's
    // corner is at (1000, -500). Both readers thus get the same drawing and must agree on the
    // holder's kind.
    const json icon = layer("2:2", "INSTANCE", box(1000 + icon_x, -400 + icon_y - 100, 18, 18),
                            {{"children", json::array({layer("2:3", "VECTOR",
                                                             box(1003 + icon_x,
                                                                 -397 + icon_y - 100, 12, 12))})}});
    const json frame_layer = layer("2:1", "FRAME", box(1100, -400, c.width, c.height),
                                   {{"layoutMode", "HORIZONTAL"},
                                    {"primaryAxisAlignItems", "CENTER"},
                                    {"children", json::array({icon})}});
    const auto expected = read_design_tree(frame(json::array({frame_layer})).dump(), 720, 400);
    ASSERT_TRUE(expected) << expected.error();
    const Node* holder_node = by_source(*expected, "2:1");
    ASSERT_NE(holder_node, nullptr) << c.name;
    EXPECT_EQ(holder_node->kind, c.holder_kind) << c.name << " (design)";
  }
}

// A table cell centring its number: one side draws the number as a text as wide as the cell's
// line, the other builds the line as a box round words that hug. Both read the cell as its words
// set in the line, aligned where they stand; words at the line's start keep their own box (an
// item left alone in its row after its neighbour went is still that item).
TEST(Readers, ALineRoundItsWordsIsThoseWordsSetInIt) {
  struct Case {
    const char* name;
    double words_x;       // where the 18 px wide words start in the 140 px line at x 116
    double words_height;  // the line is 20 px high
    const char* align;    // the cell's text-align once folded; nullptr: the cell keeps its words
  };
  // The line covers 116 to 256. Words 18 wide are centred at 116 + (140 - 18) / 2 = 177 and stand
  // at the end at 256 - 18 = 238. At 150 they fit neither place, so no text-align could tell where
  // they are. At a height of 16 they do not fill the 20 high line, and folding would lose that
  // difference.
  const Case cases[] = {
      {"words centred in the line", 177, 20, "center"},
      {"words at the line's end", 238, 20, "right"},
      {"words at the line's start", 116, 20, nullptr},
      {"words off centre", 150, 20, nullptr},
      {"words lower than the line is high", 177, 16, nullptr},
  };
  for (const auto& c : cases) {
    // The opacity is on the words and not on the cell. It has to come along when they are folded
    // into the cell, or faded words would be compared as full ones.
    const json span = element("span", json::array({c.words_x, 113, 18, c.words_height}),
                              {{"opacity", "0.6"}, {"font-size", "14px"}},
                              json::array({text("10")}));
    // The style says centred in every case, also where the words stand elsewhere. The expected
    // alignment therefore follows from the measured positions and not from this style.
    const json line = element("div", json::array({116, 113, 140, 20}),
                              {{"display", "flex"}, {"justify-content", "center"}},
                              json::array({span}));
    const json cell = element("td", json::array({100, 100, 172, 46}),
                              {{"display", "table-cell"},
                               {"border-bottom-width", "1px"},
                               {"border-bottom-style", "solid"},
                               {"border-bottom-color", "rgb(243, 244, 246)"}},
                              json::array({line}));
    const auto delivered = read_page_properties(page(json::array({cell})), 720, 600);
    ASSERT_TRUE(delivered) << c.name;
    ASSERT_FALSE(delivered->nodes.empty()) << c.name;
    const Node& read = delivered->nodes[0];
    // Here the cell has to stay a container without text of its own. The rest of the checks are
    // about a folded cell.
    if (c.align == nullptr) {
      EXPECT_EQ(read.kind, Kind::kContainer) << c.name;
      EXPECT_TRUE(read.text.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(read.kind, Kind::kText) << c.name;
    EXPECT_EQ(read.text, "10") << c.name;
    EXPECT_EQ(read.style.at("text-align"), c.align) << c.name;
    EXPECT_EQ(read.style.at("border-bottom"), "1px solid rgb(243, 244, 246)") << c.name;
    EXPECT_EQ(read.style.at("opacity"), "0.6") << c.name << ": the words' own opacity";
    // The node keeps the cell's width of 172 and not the line's 140 or the words' 18, since the
    // bottom border runs along the whole cell.
    EXPECT_EQ(read.box.width, 172) << c.name;
    EXPECT_TRUE(read.children.empty()) << c.name;
  }

  // The design draws the same cell: a frame with its bottom rule, an auto-layout line centring
  // a text that hugs its words.
  const json words = layer("2:3", "TEXT", box(1177, -387, 18, 20), {{"characters", "10"}});
  // The line at 1116 and the words at 1177 are the page's 116 and 177 moved by the frame's 1000,
  // so this is the first case above drawn as a design.
  const json line = layer("2:2", "FRAME", box(1116, -387, 140, 20),
                          {{"layoutMode", "HORIZONTAL"},
                           {"primaryAxisAlignItems", "CENTER"},
                           {"children", json::array({words})}});
  const json cell =
      layer("2:1", "FRAME", box(1100, -400, 172, 46),
            {{"strokes", solid(0.95, 0.96, 0.96)},
             {"strokeWeight", 1},
             {"individualStrokeWeights", {{"top", 0}, {"right", 0}, {"bottom", 1}, {"left", 0}}},
             {"children", json::array({line})}});
  const auto expected = read_design_tree(frame(json::array({cell})).dump(), 720, 400);
  ASSERT_TRUE(expected) << expected.error();
  const Node* read = by_source(*expected, "2:3");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, Kind::kText);
  // The sources are in order from the outside in, so the first one names the layer that gave the
  // node its box. Looking up the words' id and finding the cell in front shows that all of it
  // became one node.
  EXPECT_EQ(read->sources.front(), "2:1") << "the cell holds the words";
  EXPECT_EQ(read->style.at("text-align"), "center");
}

// Both sides write a layout's gaps in one form: a line that never wraps by its own axis's gap
// only (a utility class sets a row gap on a row that spaces nothing), a wrapping layout or a grid
// by its row gap and its column gap, one value where the two are equal.
TEST(Readers, GapsReadAsTheLayoutSpacesItsItems) {
  // The squares are 24 apart (164 - 140) in all cases, while the gaps written in the styles are
  // others, such as 16px for the row. The expected values thus come from the style, and the
  // measured room must not replace it where no margin is given.
  const json tile{{"background-color", "rgb(229, 231, 235)"}};
  const json tiles = json::array({element("div", json::array({100, 100, 40, 40}), tile),
                                  element("div", json::array({164, 100, 40, 40}), tile)});
  struct PageCase {
    const char* name;
    json styles;
    const char* gap;
  };
  // A gap of two values is the row gap first, then the column gap. Items in a row are spaced by
  // the column gap, 16px, and items in a column by the row gap, 32px; the other value spaces
  // nothing and would show as a difference that cannot be seen. A grid and a wrapping row use
  // both, written once if they are equal.
  const PageCase pages[] = {
      {"a row", {{"display", "flex"}, {"gap", "32px 16px"}}, "16px"},
      {"a column", {{"display", "flex"}, {"flex-direction", "column"}, {"gap", "32px 16px"}},
       "32px"},
      {"a wrapping row", {{"display", "flex"}, {"flex-wrap", "wrap"}, {"gap", "32px 24px"}},
       "32px 24px"},
      {"a wrapping row spaced alike", {{"display", "flex"}, {"flex-wrap", "wrap"},
                                       {"gap", "24px 24px"}}, "24px"},
      {"a grid", {{"display", "grid"}, {"gap", "32px 24px"}}, "32px 24px"},
  };
  for (const auto& c : pages) {
    const json holder = element("div", json::array({100, 100, 400, 40}), c.styles, tiles);
    const auto side = read_page_properties(page(json::array({holder})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_FALSE(side->nodes.empty()) << c.name;
    EXPECT_EQ(side->nodes[0].style.at("gap"), c.gap) << c.name;
  }

  const json shapes = json::array(
      {layer("2:2", "RECTANGLE", box(1100, -400, 40, 40), {{"fills", solid(0.9, 0.9, 0.9)}}),
       layer("2:3", "RECTANGLE", box(1164, -400, 40, 40), {{"fills", solid(0.9, 0.9, 0.9)}})});
  struct DesignCase {
    const char* name;
    json layout;
    const char* gap;
  };
  // The design names its gaps by direction: itemSpacing along the layout, counterAxisSpacing
  // between its lines. The result has the row gap first, so a wrapping row gives "32px 24px", line
  // spacing in front, but a wrapping column gives "8px 20px", item spacing in front. Without
  // wrapping the line spacing is dropped, and if none is given the item spacing stands alone.
  const DesignCase designs[] = {
      {"a row", {{"layoutMode", "HORIZONTAL"}, {"itemSpacing", 16}, {"counterAxisSpacing", 32}},
       "16px"},
      {"a wrapping row",
       {{"layoutMode", "HORIZONTAL"}, {"layoutWrap", "WRAP"}, {"itemSpacing", 24},
        {"counterAxisSpacing", 32}},
       "32px 24px"},
      {"a wrapping column",
       {{"layoutMode", "VERTICAL"}, {"layoutWrap", "WRAP"}, {"itemSpacing", 8},
        {"counterAxisSpacing", 20}},
       "8px 20px"},
      {"a wrapping row without a line spacing",
       {{"layoutMode", "HORIZONTAL"}, {"layoutWrap", "WRAP"}, {"itemSpacing", 24}}, "24px"},
  };
  for (const auto& c : designs) {
    json extra = c.layout;
    // The shapes are added to a copy of the case's layout keys, as the layer builder takes all its
    // extra keys in one object.
    extra["children"] = shapes;
    const json holder = layer("2:1", "FRAME", box(1100, -400, 400, 40), extra);
    const auto side = read_design_tree(frame(json::array({holder})).dump(), 720, 400);
    ASSERT_TRUE(side) << side.error();
    const Node* node = by_source(*side, "2:1");
    ASSERT_NE(node, nullptr) << c.name;
    EXPECT_EQ(node->style.at("gap"), c.gap) << c.name;
  }
}

// An element that draws nothing around an icon is the icon; around a painted control (an icon
// button left alone in its row) it only holds the control, which is read as one.
TEST(PagePropertiesReader, AWrapperAroundAPaintedControlIsNoIcon) {
  const json icon = element("svg", json::array({111, 111, 18, 18}), json::object(),
                            json::array({element("path", json::array({112, 112, 16, 16}))}));
  // A fill and a drawn top border. Either would make the button visible, and this is how a
  // bordered icon button usually looks.
  const json painted{{"background-color", "rgb(255, 255, 255)"},
                     {"border-top-width", "1px"},
                     {"border-top-style", "solid"},
                     {"border-top-color", "rgb(229, 231, 235)"}};
  struct Case {
    const char* name;
    json inner;
    Kind wrapper_kind;
    const char* control_source;  // the element read as the control, if any
  };
  // All three have the icon in the same place under a wrapper of 40 by 40 that paints nothing.
  // What changes the result is the paint on the button between them, not the number of elements or
  // their sizes.
  const Case cases[] = {
      {"a bare icon", icon, Kind::kImage, nullptr},
      {"an unpainted button around the icon",
       element("button", json::array({100, 100, 40, 40}), json::object(), json::array({icon})),
       Kind::kImage, nullptr},
      {"a painted button around the icon",
       element("button", json::array({100, 100, 40, 40}), painted, json::array({icon})),
       Kind::kBox, "0.1.0.0"},
  };
  for (const auto& c : cases) {
    const json wrapper = element("div", json::array({100, 100, 40, 40}), json::object(),
                                 json::array({c.inner}));
    const auto side = read_page_properties(page(json::array({wrapper})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_FALSE(side->nodes.empty()) << c.name;
    EXPECT_EQ(side->nodes[0].kind, c.wrapper_kind) << c.name;
    if (c.control_source == nullptr) continue;
    // The control is looked up by the button's own path, so this holds whether the wrapper was
    // folded into it or kept as a node around it.
    const Node* control = by_source(*side, c.control_source);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->style.at("background-color"), "rgb(255, 255, 255)") << c.name;
    // The icon stays a child of the painted button. It is not drawn into the box, so a wrong icon
    // in a right button can still be told.
    ASSERT_EQ(control->children.size(), 1u) << c.name;
    EXPECT_EQ(side->nodes[static_cast<std::size_t>(control->children[0])].kind, Kind::kImage)
        << c.name;
  }
}

TEST(PagePropertiesReader, ScalesFromTheWindowWidthToTheImage) {
  // The page is 720 wide and its picture 1440, so each length is doubled, the vertical ones too: x
  // 10 to 20, y 20 to 40, 100 by 50 to 200 by 100.
  const auto side = read_page_properties(
      page(json::array({element("img", json::array({10, 20, 100, 50}))}), 720), 1440, 1200);
  ASSERT_TRUE(side) << side.error();
  ASSERT_EQ(side->nodes.size(), 1u);
  EXPECT_DOUBLE_EQ(side->nodes[0].box.x, 20);
  EXPECT_DOUBLE_EQ(side->nodes[0].box.y, 40);
  EXPECT_DOUBLE_EQ(side->nodes[0].box.width, 200);
  EXPECT_DOUBLE_EQ(side->nodes[0].box.height, 100);
}

// An icon's outline as fractions of what the icon draws in, the same on both sides: the
// extent of its drawn parts, without the unpainted square icon sets keep for the bounds, and
// measured against the view box as the browser fits it into a box of another shape.
// A picture a page shows as an element's background (an avatar drawn by a div) is read as a
// picture, as an <img> is; a gradient is a fill, and a background behind content is a box's.
TEST(PagePropertiesReader, APictureShownAsABackgroundIsAPicture) {
  struct Case {
    const char* name;
    json element;
    Kind kind;
    const char* tag;
  };
  // What counts is that the value is a url. Its content is not looked at by the test and need not
  // be a drawable picture.
  const char* photo = "url(\"data:image/svg+xml,%3Csvg%3E%3C/svg%3E\")";
  // The avatar and the gradient have the same box and set the same property, so the kind of value
  // has to decide between them. The last case uses the very same picture, but there are words in
  // front of it: it is a surface with content and must keep its children.
  const Case cases[] = {
      {"an avatar drawn by a div",
       element("div", json::array({10, 10, 40, 40}),
               {{"background-image", photo}, {"border-radius", "50%"}}),
       Kind::kImage, "img"},
      {"a gradient",
       element("div", json::array({10, 10, 40, 40}),
               {{"background-image", "linear-gradient(rgb(0, 0, 0), rgb(255, 255, 255))"}}),
       Kind::kBox, "div"},
      {"a picture behind words",
       element("div", json::array({10, 10, 400, 200}), {{"background-image", photo}},
               json::array({element("h1", json::array({20, 20, 300, 40}), json::object(),
                                    json::array({text("Welcome")})),
                            element("p", json::array({20, 80, 300, 40}), json::object(),
                                    json::array({text("Start here")}))})),
       Kind::kContainer, "div"},
  };
  for (const auto& c : cases) {
    const auto side = read_page_properties(page(json::array({c.element})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_FALSE(side->nodes.empty()) << c.name;
    EXPECT_EQ(side->nodes[0].kind, c.kind) << c.name;
    // A picture drawn by a div gets the tag of a real image, so the two ways of showing a picture
    // compare as equal. The other cases keep their own tag.
    EXPECT_EQ(side->nodes[0].tag, c.tag) << c.name;
  }
}

// A span that holds an icon's size and paints nothing is the icon: read where the icon is drawn
// (an icon moved inside its holder moved) with its outline, as one element. A holder larger than
// its icon (an unpainted icon button) keeps its icon as an element of its own.
TEST(IconReaders, AHolderOfTheIconsSizeIsTheIcon) {
  // The path covers the middle half of the icon at any size, so its outline starts at the fraction
  // (size / 4) / size = 0.25. The view box is square like the icon, so it adds no offset.
  const auto svg_at = [](double x, double y, double size) {
    return element("svg", json::array({x, y, size, size}), json::object(),
                   json::array({element("path", json::array({x + size / 4, y + size / 4,
                                                             size / 2, size / 2}))}),
                   {{"viewBox", "0 0 24 24"}});
  };
  struct Case {
    const char* name;
    json holder;
    std::size_t elements;
    Box first;  // the first element read
    const char* tag;
    Kind kind;
  };
  // In the second case the svg is moved by (6, -6) from a holder of its own size, and the box
  // expected is the svg's; the holder's would hide that the icon moved. The button is twice as
  // large as its icon, so both are kept, and the button is still read as a picture. The painted
  // holder can be seen for itself and stays a box, although its size is the icon's.
  const Case cases[] = {
      {"in place", element("span", json::array({100, 40, 16, 16}), json::object(),
                           json::array({svg_at(100, 40, 16)})),
       1, {100, 40, 16, 16}, "svg", Kind::kImage},
      {"moved inside its holder", element("span", json::array({100, 40, 16, 16}), json::object(),
                                          json::array({svg_at(106, 34, 16)})),
       1, {106, 34, 16, 16}, "svg", Kind::kImage},
      {"in an unpainted button", element("button", json::array({100, 40, 32, 32}), json::object(),
                                         json::array({svg_at(108, 48, 16)})),
       2, {100, 40, 32, 32}, "button", Kind::kImage},
      {"in a painted holder", element("span", json::array({100, 40, 16, 16}),
                                      {{"background-color", "rgb(238, 242, 255)"}},
                                      json::array({svg_at(106, 34, 16)})),
       2, {100, 40, 16, 16}, "span", Kind::kBox},
  };
  for (const auto& c : cases) {
    const auto side = read_page_properties(page(json::array({c.holder})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    ASSERT_EQ(side->nodes.size(), c.elements) << c.name;
    const Node& icon = side->nodes[0];
    EXPECT_EQ(icon.kind, c.kind) << c.name;
    EXPECT_EQ(icon.tag, c.tag) << c.name;
    EXPECT_DOUBLE_EQ(icon.box.x, c.first.x) << c.name;
    EXPECT_DOUBLE_EQ(icon.box.y, c.first.y) << c.name;
    // With one element left, the holder and the svg are the same node: it carries the svg's
    // outline and both paths. With two elements the first one is the holder, so this does not
    // apply.
    if (c.elements == 1) {
      ASSERT_TRUE(icon.glyph.has_value()) << c.name;
      EXPECT_NEAR(icon.glyph->x, 0.25, 1e-6) << c.name;
      EXPECT_EQ(icon.sources.size(), 2u) << c.name << ": the holder and its icon";
    }
  }
}

TEST(IconReaders, ReadTheOutlineWithinTheIcon) {
  struct Case {
    const char* name;
    json svg;
    Box glyph;  // x, y, width, height as fractions
  };
  // The invisible square that icon sets use to fix the bounds. It covers all of the icon, so if it
  // were counted each outline would come out as the full box, whatever is drawn.
  const json square_path = element("path", json::array({0, 0, 24, 24}), json::object(),
                                   json::array(), {{"fill", "none"}, {"stroke", "none"}});
  // The first path gives 4 / 24, 6 / 24, 16 / 24 and 12 / 24. In the second case a line without
  // height at y 6 and a circle ending at 18 join to 6 to 18 both ways: 0.25 and 0.5. In the 36
  // wide box the drawing starts at (36 - 24) / 2 = 6, so x is (10 - 6) / 24 = 1/6. When stretched,
  // the whole width counts: 9 / 36 = 0.25 and 18 / 36 = 0.5.
  const Case cases[] = {
      {"one path",
       element("svg", json::array({0, 0, 24, 24}), json::object(),
               json::array({element("path", json::array({4, 6, 16, 12}))}),
               {{"viewBox", "0 0 24 24"}}),
       {1.0 / 6, 0.25, 2.0 / 3, 0.5}},
      {"parts joined, the bounding square and definitions left out",
       element(
           "svg", json::array({0, 0, 24, 24}), json::object(),
           json::array({square_path,
                        element("defs", json::array({0, 0, 24, 24}), json::object(),
                                json::array({element("rect", json::array({0, 0, 24, 24}))})),
                        element("g", json::array({6, 6, 12, 12}), json::object(),
                                json::array({element("line", json::array({6, 6, 12, 0})),
                                             element("circle", json::array({12, 12, 6, 6}))}))}),
           {{"viewBox", "0 0 24 24"}, {"stroke", "currentColor"}}),
       {0.25, 0.25, 0.5, 0.5}},
      // A 24x24 view box in a 36x24 box is drawn 24 wide in the middle.
      {"wider box than view box",
       element("svg", json::array({0, 0, 36, 24}), json::object(),
               json::array({element("path", json::array({10, 6, 16, 12}))}),
               {{"viewBox", "0 0 24 24"}}),
       {1.0 / 6, 0.25, 2.0 / 3, 0.5}},
      {"stretched when asked",
       element("svg", json::array({0, 0, 36, 24}), json::object(),
               json::array({element("path", json::array({9, 6, 18, 12}))}),
               {{"viewBox", "0,0,24,24"}, {"preserveAspectRatio", "none"}}),
       {0.25, 0.25, 0.5, 0.5}},
  };
  for (const auto& c : cases) {
    const auto side = read_page_properties(page(json::array({c.svg})), 720, 600);
    ASSERT_TRUE(side) << c.name;
    // The parts of an svg never become nodes, so the outline on the one node is all that is known
    // of how the icon is drawn.
    ASSERT_EQ(side->nodes.size(), 1u) << c.name;
    const auto& glyph = side->nodes[0].glyph;
    ASSERT_TRUE(glyph.has_value()) << c.name;
    EXPECT_NEAR(glyph->x, c.glyph.x, 1e-6) << c.name;
    EXPECT_NEAR(glyph->y, c.glyph.y, 1e-6) << c.name;
    EXPECT_NEAR(glyph->width, c.glyph.width, 1e-6) << c.name;
    EXPECT_NEAR(glyph->height, c.glyph.height, 1e-6) << c.name;
  }
  // Here the bounding square is the only part. The outline has to be absent and not a box of zero
  // size or the full icon, which would be compared as if it were real.
  const auto bare =
      read_page_properties(page(json::array({element("svg", json::array({0, 0, 24, 24}),
                                                     json::object(), json::array({square_path}))})),
                           720, 600);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->nodes.size(), 1u);
  EXPECT_FALSE(bare->nodes[0].glyph) << "nothing drawn, no outline";

  // The design's icon: an instance holding its vectors, an unpainted bounding rectangle and a
  // mask over the whole icon.
  json stroke = solid(0.2, 0.2, 0.2);
  // The two vectors join to 1104 to 1120 and -394 to -382, which is 16 by 12 at (4, 6) in a 24 by
  // 24 icon: the same fractions as the first page case. The bare rectangle has no paint. The mask
  // does have a fill but draws nothing itself, so counting either one would stretch the outline to
  // the full icon.
  const json icon =
      layer("3:1", "INSTANCE", box(1100, -400, 24, 24),
            {{"children", json::array({layer("3:2", "RECTANGLE", box(1100, -400, 24, 24)),
                                       layer("3:7", "RECTANGLE", box(1100, -400, 24, 24),
                                             {{"fills", solid(0, 0, 0)}, {"isMask", true}}),
                                       layer("3:3", "VECTOR", box(1104, -394, 16, 6),
                                             {{"strokes", stroke}, {"strokeWeight", 2}}),
                                       layer("3:4", "VECTOR", box(1104, -388, 16, 6),
                                             {{"strokes", stroke}, {"strokeWeight", 2}})})}});
  // A group of paths is only as large as they are: it says nothing of where they lie.
  const json group =
      layer("3:5", "GROUP", box(1200, -400, 16, 12),
            {{"children", json::array({layer("3:6", "VECTOR", box(1200, -400, 16, 12),
                                             {{"strokes", stroke}, {"strokeWeight", 2}})})}});
  // The frame is read at its own size, but fractions of the icon do not depend on the scale, so a
  // larger picture would give the same outline.
  const auto design = read_design_tree(frame(json::array({icon, group})).dump(), 720, 400);
  ASSERT_TRUE(design) << design.error();
  const Node* read = by_source(*design, "3:1");
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->glyph.has_value());
  EXPECT_NEAR(read->glyph->x, 1.0 / 6, 1e-6);
  EXPECT_NEAR(read->glyph->y, 0.25, 1e-6);
  EXPECT_NEAR(read->glyph->width, 2.0 / 3, 1e-6);
  EXPECT_NEAR(read->glyph->height, 0.5, 1e-6);
  const Node* grouped = by_source(*design, "3:5");
  ASSERT_NE(grouped, nullptr);
  EXPECT_EQ(grouped->kind, Kind::kImage);
  EXPECT_FALSE(grouped->glyph) << "a group's outline fills its own box";
}

TEST(PagePropertiesReader, RefusesFilesWithoutATree) {
  // An empty text, JSON of the wrong type and a file whose tree is null. The last one is valid
  // JSON with the right keys, so checking that the key exists is not enough.
  EXPECT_FALSE(read_page_properties("", 720, 600));
  EXPECT_FALSE(read_page_properties("[1,2]", 720, 600));
  EXPECT_FALSE(read_page_properties(R"({"version":"1.0","domTree":null})", 720, 600));
}

// Builds the start of a PNG as far as the size can be read from it, 29 bytes: the signature, the
// first chunk's length and name, the two sizes and five more bytes. There is no checksum and no
// picture data, so a reader that needed a whole file would refuse it.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The length is passed along with the literal because it contains zero bytes; without it the
  // string would end at the first of them. The same goes for the five bytes at the end.
  bytes += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (std::uint32_t v : {width, height}) {
    // PNG stores numbers with the highest byte first, so the shift counts down from 24. 1440 is
    // 0x5A0 and is written as the bytes 00, 00, 05, A0.
    for (int shift = 24; shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  bytes += std::string("\x08\x06\0\0\0", 5);
  return bytes;
}

TEST(PngSize, ReadsTheHeaderAndRefusesOtherFiles) {
  const auto size = png_size(png_header(1440, 3200));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->first, 1440);
  EXPECT_EQ(size->second, 3200);
  // Cut at 20 bytes, the header has its width but not its height, so reading on would pass the end
  // of the text. A width of 0 is well-formed but no picture. The last one has the right signature
  // with something other than the first chunk behind it, which shows that the signature alone is
  // not accepted.
  const std::string bad[] = {"", "GIF89a", png_header(1440, 3200).substr(0, 20), png_header(0, 10),
                             "\x89PNG\r\n\x1a\n" + std::string(16, 'x')};
  // The five texts all have different lengths (0, 6, 20, 29 and 24), so the length in the message
  // tells which one failed.
  for (const auto& bytes : bad) EXPECT_FALSE(png_size(bytes)) << bytes.size();
}

}  // namespace
}  // namespace corvanel::compare::io

namespace corvanel::compare::io {
namespace {

TEST(ComparisonIds, NamesBecomeSafeSlugs) {
  // Letters become lower case and each run of other characters becomes one hyphen, with none left
  // at either end. Dots and slashes go the same way, so a name cannot turn into a path. Letters
  // outside ASCII count as separators too, which leaves "n-c-d" of the last name. When nothing is
  // left, the id falls back to "comparison".
  const std::pair<const char*, const char*> cases[] = {
      {"Landing page v2", "landing-page-v2"},
      {"  A&B #1 (final), ok!", "a-b-1-final-ok"},
      {"../../etc/passwd", "etc-passwd"},
      {"%2e%2e", "2e-2e"},
      {"", "comparison"},
      {"@#&!()", "comparison"},
      {"Ünïcödé", "n-c-d"},
  };
  for (const auto& [name, slug] : cases) {
    EXPECT_EQ(comparison_id_base(name), slug) << name;
    // The two functions have to agree: whatever name is given, the base made from it must pass the
    // check that a requested id goes through later, or a stored comparison could not be opened
    // again.
    EXPECT_TRUE(is_safe_comparison_id(comparison_id_base(name))) << name;
  }
  // A long name is cut to 48 characters, which leaves room for what is added behind the base, as
  // in the longer id accepted below, while the whole stays under the length that the check
  // refuses.
  EXPECT_EQ(comparison_id_base(std::string(200, 'a')).size(), 48u);
}

TEST(ComparisonIds, RequestIdsThatCouldEscapeTheFolderAreRefused) {
  // The empty id and the dot names would mean the folder itself or the one above it. The others
  // hold a path separator or a character with a meaning in a URL, in markup or in a header line,
  // and one such character is enough to refuse the whole id.
  for (const char* id :
       {"", ".", "..", "a/b", "a\\b", "a&b", "a<b", "a#b", "a?b", "a%2fb", "a\"b", "a b", "a\nb"}) {
    EXPECT_FALSE(is_safe_comparison_id(id)) << id;
  }
  // Dots and underscores are fine inside a name, so the check must refuse "." and ".." as whole
  // ids and not the dot itself.
  for (const char* id : {"landing-page-v2-20260101-ab12cd", "x", "a.b_c"}) {
    EXPECT_TRUE(is_safe_comparison_id(id)) << id;
  }
  // Made of allowed letters alone, so its length of 129 is the one reason to refuse it.
  EXPECT_FALSE(is_safe_comparison_id(std::string(129, 'a')));
}

}  // namespace
}  // namespace corvanel::compare::io
