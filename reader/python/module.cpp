// module.cpp - zelk._zelk: libzelk's Reader and results for Python.
//
// Sources come as a path (str), encoded bytes (any 1-D byte buffer) or pixels
// (a 2-D grey or 3-D grey/RGB/RGBA uint8 buffer of any strides).  Each is
// taken hold of with the GIL, then read without it, so threads read in
// parallel; read_many reads a whole list on a pool of its own.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "zelk/reader.h"

namespace py = pybind11;

namespace {

// One source taken hold of: what read() needs, alive without the GIL.
struct Source {
    // A default Source has the kind path and an empty path; read_many uses one as the placeholder
    // of a source it could not take.
    enum class Kind { path, bytes, pixels } kind = Kind::path;
    std::string path;
    // The view is given back when this is destroyed, which calls into Python, so a Source must be
    // destroyed with the GIL held. It can't be copied, so a Source is only ever moved.
    py::buffer_info buffer;             // bytes and pixels, keeping the object's view
    std::vector<std::uint8_t> packed;  // pixels whose strides the reader can't walk
    // Points into the object's own memory or into packed. Moving a Source keeps it valid, because
    // a moved vector hands over its storage.
    const std::uint8_t* pixels = nullptr;
    int width = 0, height = 0, channels = 1;
    std::ptrdiff_t stride = 0;
};

// Needs the GIL. A str is a path, an object without a buffer is asked for __fspath__, a 1-D buffer
// is an encoded file and a 2-D or 3-D one is pixels. What it can't use throws a usage error;
// exceptions raised by Python itself pass through as they are.
Source take(const py::handle& object) {
    Source s;
    if (py::isinstance<py::str>(object)) {
        s.path = object.cast<std::string>();
        return s;
    }
    if (!PyObject_CheckBuffer(object.ptr())) {
        // os.PathLike: the path it stands for.
        if (py::hasattr(object, "__fspath__")) {
            const py::object p = object.attr("__fspath__")();
            // __fspath__ may give str or bytes; bytes are taken over unchanged, so a file name
            // that is not valid UTF-8 still works.
            if (py::isinstance<py::str>(p)) s.path = p.cast<std::string>();
            else s.path = p.cast<py::bytes>();
            return s;
        }
        throw zelk::Error(zelk::ErrorKind::usage, std::string("can't read a source of type ") +
                                                      py::str(py::type::handle_of(object)).cast<std::string>());
    }
    // The view held here keeps the memory in place while the GIL is released: a bytearray, for
    // one, refuses to be resized while it has a view out. It does not stop other threads from
    // writing to the bytes.
    s.buffer = py::reinterpret_borrow<py::buffer>(object).request();
    const py::buffer_info& b = s.buffer;
    // The item size alone would not do: a bool array has items of one byte too, but its format "?"
    // is refused.
    if (b.itemsize != 1 || (b.format != "B" && b.format != "b" && b.format != "c"))
        throw zelk::Error(zelk::ErrorKind::usage, "pixels must be bytes (uint8), not of format '" + b.format + "'");
    if (b.ndim == 1) {
        // Encoded bytes go to the reader as a pointer and a size, so a view with steps, such as
        // data[::2], is refused here; only pixels are repacked.
        if (b.strides[0] != 1) throw zelk::Error(zelk::ErrorKind::usage, "bytes must be contiguous");
        s.kind = Source::Kind::bytes;
        return s;
    }
    if (b.ndim != 2 && b.ndim != 3)
        throw zelk::Error(zelk::ErrorKind::usage, "pixels must be height x width or height x width x channels");
    s.kind = Source::Kind::pixels;
    s.height = static_cast<int>(b.shape[0]);
    s.width = static_cast<int>(b.shape[1]);
    s.channels = b.ndim == 3 ? static_cast<int>(b.shape[2]) : 1;
    // The sides are tested in the buffer's own wide shape, not in the ints narrowed above, so a
    // height or width past INT32_MAX is refused before its wrapped value is used.
    if (b.shape[0] > INT32_MAX || b.shape[1] > INT32_MAX || (s.channels != 1 && s.channels != 3 && s.channels != 4))
        throw zelk::Error(zelk::ErrorKind::usage,
                          "pixels of " + std::to_string(s.channels) + " channels (1, 3 or 4 are read)");
    const auto* base = static_cast<const std::uint8_t*>(b.ptr);
    // The reader can step over rows by any stride but needs the pixels of a row side by side. An
    // RGB array 640 wide with strides (1920, 3, 1) is used in place, and so is one flipped top to
    // bottom, with -1920 for its rows. Reversed channels (last stride -1) or a transposed grey
    // array are copied below.
    const bool packed_pixels = b.strides[1] == s.channels && (b.ndim == 2 || b.strides[2] == 1);
    if (packed_pixels) {
        s.pixels = base;
        s.stride = b.strides[0];
        return s;
    }
    // Columns or channels apart in memory: packed into rows of their own.
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(s.width) * s.channels;
    // Sized in wide integers, as width x channels x height can exceed an int.
    s.packed.resize(static_cast<std::size_t>(row) * static_cast<std::size_t>(s.height));
    // A 2-D buffer has no third stride to ask for; k stays 0 there, so the 0 has no effect.
    const std::ptrdiff_t cs = b.ndim == 3 ? b.strides[2] : 0;
    // The source offset is built from the buffer's strides, which may be negative, since base is
    // the element at index 0 and not the lowest address. The target index runs on without gaps: in
    // a 4-wide RGB image, row 1, column 2, channel 1 lands at 12 + 6 + 1 = 19.
    for (int r = 0; r < s.height; ++r)
        for (int c = 0; c < s.width; ++c)
            for (int k = 0; k < s.channels; ++k)
                s.packed[static_cast<std::size_t>(r * row + c * s.channels + k)] =
                    base[r * b.strides[0] + c * b.strides[1] + k * cs];
    s.pixels = s.packed.data();
    s.stride = row;
    return s;
}

// Touches no Python object, just plain values and pointers that take() left in the Source, so it
// can run without the GIL. The Source must outlive the call.
zelk::Result read(const zelk::Reader& reader, const Source& s, const zelk::ReadOptions& o) {
    switch (s.kind) {
        // The buffer's size counts items, which equals bytes because take() lets through items of
        // one byte only.
        case Source::Kind::bytes: return reader.read_bytes(s.buffer.ptr, static_cast<std::size_t>(s.buffer.size), o);
        case Source::Kind::pixels: return reader.read_pixels(s.pixels, s.width, s.height, s.stride, s.channels, o);
        case Source::Kind::path: break;
    }
    return reader.read_file(s.path, o);
}

// The Python error of a zelk::Error: zelk's class of its kind, made in
// __init__.py and kept as the module's _errors.
py::object python_error(const zelk::Error& e) {
    // Needs the GIL, so read_many calls it after its threads are done and the translator calls it
    // once an exception has left the bound function.
    const char* kind = zelk::error_kind_name(e.kind());
    const py::dict classes = py::module_::import("zelk._zelk").attr("_errors");
    // A kind without an entry in _errors becomes a RuntimeError, so an error is still raised while
    // the dictionary is empty or lacks a kind.
    py::object cls = classes.contains(kind) ? py::object(classes[kind])
                                            : py::object(py::module_::import("builtins").attr("RuntimeError"));
    py::object error = cls(e.what());
    // Set on the instance, so that the fallback RuntimeError carries its kind as well.
    py::setattr(error, "kind", py::str(kind));
    return error;
}

// One result or one error: what read_many gives for each source.
struct Outcome {
    // Both start empty. A source that could not be taken has its error set before the threads
    // start; for the others a thread sets one of the two.
    std::optional<zelk::Result> result;
    std::optional<zelk::Error> error;
};

// Works in three steps: take the sources with the GIL, read them without it, and turn the outcomes
// into Python objects with it again. The list keeps the order of the sources, whichever read ends
// first.
py::list read_many(const zelk::Reader& reader, const py::sequence& sources, int threads, const zelk::ReadOptions& o,
                   bool raise) {
    const std::size_t n = py::len(sources);
    std::vector<Source> taken;
    taken.reserve(n);
    std::vector<Outcome> outcomes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Only a zelk::Error is kept as the outcome of its source. A Python exception, say from a
        // source's own __fspath__, ends the whole call, whatever raise says.
        try {
            taken.push_back(take(sources[i]));
        } catch (const zelk::Error& e) {
            // The placeholder keeps taken[i] and outcomes[i] in step: if the second of three
            // sources fails, the third is still at index 2 in both.
            taken.emplace_back();
            outcomes[i].error = e;
        }
    }
    {
        // From here to the end of the block no Python object may be touched; the GIL is taken back
        // when the block ends.
        py::gil_scoped_release release;
        // Shared by the threads as the index of the next source, so a slow image holds up one
        // thread while the others go on with the rest.
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            // fetch_add gives the value before the addition, so an index goes to one thread only.
            // That is why outcomes needs no lock: its elements are written by different threads
            // but never the same one by two.
            for (std::size_t i; (i = next.fetch_add(1)) < n;) {
                if (outcomes[i].error) continue;
                try {
                    outcomes[i].result = read(reader, taken[i], o);
                } catch (const zelk::Error& e) {
                    // Caught here because an exception that leaves a std::thread's function ends
                    // the process.
                    outcomes[i].error = e;
                } catch (const std::bad_alloc&) {
                    outcomes[i].error = zelk::Error(zelk::ErrorKind::no_storage, "no storage for the image");
                }
            }
        };
        // At least one thread is asked for and no more than there are sources: 8 threads for 3
        // sources give 3, and 0 or a negative number gives 1. With no sources the count is 0 and
        // work() returns at once.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), n);
        std::vector<std::thread> pool;
        // Starts at 1 because the calling thread does a share of the work itself: a count of 4
        // starts 3 threads.
        for (std::size_t t = 1; t < count; ++t) pool.emplace_back(work);
        work();
        // The threads use next, taken and outcomes by reference, so they must end before this
        // block does.
        for (auto& t : pool) t.join();
    }
    // Gives back the buffer views and frees the packed copies before the results are built; this
    // has to stay after the block, where the GIL is held again.
    taken.clear();
    py::list out;
    for (Outcome& r : outcomes) {
        if (r.error) {
            py::object error = python_error(*r.error);
            // Raises for the first failed source in list order, not the first to fail in time. By
            // then all sources have been read, and the results are dropped with the list.
            if (raise) {
                PyErr_SetObject(error.get_type().ptr(), error.ptr());
                throw py::error_already_set();
            }
            out.append(error);
        } else {
            // Moved into the Python object, which spares a copy of the pages; the outcome is not
            // used after this.
            out.append(py::cast(std::move(*r.result)));
        }
    }
    return out;
}

zelk::ReadOptions make_options(const std::string& threshold, bool digits, bool line,
                               const std::optional<std::vector<std::tuple<int, int, int, int>>>& fields,
                               std::optional<int> page, std::optional<float> min_confidence) {
    // Whatever is not given keeps the default of ReadOptions; None stands for that in fields, page
    // and min_confidence.
    zelk::ReadOptions o;
    if (threshold == "flattened") o.threshold = zelk::Threshold::flattened;
    else if (threshold == "otsu") o.threshold = zelk::Threshold::otsu;
    else if (threshold == "sauvola") o.threshold = zelk::Threshold::sauvola;
    else throw zelk::Error(zelk::ErrorKind::usage, "unknown threshold '" + threshold + "'");
    o.digits_only = digits;
    if (line) o.layout = zelk::Layout::line;
    // Comes after line, so fields win when both are given. An empty list still chooses the fields
    // layout, with no fields in it.
    if (fields) {
        o.layout = zelk::Layout::fields;
        for (const auto& [x, y, w, h] : *fields) o.fields.push_back({x, y, w, h});
    }
    if (page) {
        // In ReadOptions 0 means every page, so a page of 0 is refused here rather than read as
        // all of them; None is the way to ask for all.
        if (*page < 1) throw zelk::Error(zelk::ErrorKind::usage, "pages are counted from 1");
        o.page = *page;
    }
    if (min_confidence) o.min_confidence = *min_confidence;
    return o;
}

// The names must match those of method_name, which gives them back for the reader's method
// property.
zelk::Method method_named(const std::string& m) {
    if (m == "templates") return zelk::Method::templates;
    if (m == "deficiencies") return zelk::Method::deficiencies;
    if (m == "profiles") return zelk::Method::profiles;
    if (m == "combined") return zelk::Method::combined;
    throw zelk::Error(zelk::ErrorKind::usage, "unknown method '" + m + "'");
}

const char* method_name(zelk::Method m) {
    switch (m) {
        case zelk::Method::deficiencies: return "deficiencies";
        case zelk::Method::profiles: return "profiles";
        case zelk::Method::combined: return "combined";
        case zelk::Method::templates: break;
    }
    return "templates";
}

// The char 0 that means no answer becomes None, and char_of turns None back to 0, so pickling
// keeps the difference: '7' goes to "7" and back, 0 to None and back.
py::object char_or_none(char c) { return c == 0 ? py::none() : py::object(py::str(std::string(1, c))); }
// Takes the first character; an empty string makes at() throw std::out_of_range.
char char_of(const py::object& o) { return o.is_none() ? 0 : o.cast<std::string>().at(0); }

template <typename T>
std::vector<T> list_of(const py::handle& h) {
    return h.cast<std::vector<T>>();
}

}  // namespace

PYBIND11_MODULE(_zelk, m) {
    m.doc() = "libzelk for Python: the numbers of scans (see the zelk package)";

    // Serves the bound functions that let a zelk::Error out. Any other exception is rethrown out
    // of the lambda, which is how pybind11 passes it on to the next translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const zelk::Error& e) {
            py::object error = python_error(e);
            PyErr_SetObject(error.get_type().ptr(), error.ptr());
        }
    });
    // Created empty here and looked up anew for each error, so classes entered after the import
    // take effect.
    m.attr("_errors") = py::dict();

    // The bound value types offer their fields read-only. Each pickles as a tuple in the order of
    // its struct's members.
    py::class_<zelk::Box>(m, "Box", "A rectangle of the image, in pixels: x, y its top left corner.")
        .def(py::init([](int x, int y, int w, int h) { return zelk::Box{x, y, w, h}; }), py::arg("x") = 0,
             py::arg("y") = 0, py::arg("width") = 0, py::arg("height") = 0)
        .def_readonly("x", &zelk::Box::x)
        .def_readonly("y", &zelk::Box::y)
        .def_readonly("width", &zelk::Box::width)
        .def_readonly("height", &zelk::Box::height)
        .def("__iter__", [](const zelk::Box& b) { return py::iter(py::make_tuple(b.x, b.y, b.width, b.height)); })
        .def("__eq__", [](const zelk::Box& a, const zelk::Box& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        })
        .def("__repr__", [](const zelk::Box& b) {
            return "Box(x=" + std::to_string(b.x) + ", y=" + std::to_string(b.y) + ", width=" + std::to_string(b.width) +
                   ", height=" + std::to_string(b.height) + ")";
        })
        .def(py::pickle([](const zelk::Box& b) { return py::make_tuple(b.x, b.y, b.width, b.height); },
                        [](const py::tuple& t) {
                            // Filled by position, so the order must stay that of the tuple above
                            // and of the struct: x, y, width, height.
                            return zelk::Box{t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>(), t[3].cast<int>()};
                        }));

    py::class_<zelk::Glyph>(m, "Glyph", "One glyph: its answer ('0'..'9', a separator, or None), box and confidences.")
        .def_readonly("box", &zelk::Glyph::box)
        .def_property_readonly("answer", [](const zelk::Glyph& g) { return char_or_none(g.answer); })
        .def_readonly("confidence", &zelk::Glyph::confidence)
        .def_property_readonly("runner_up", [](const zelk::Glyph& g) { return char_or_none(g.runner_up); })
        .def_readonly("runner_up_confidence", &zelk::Glyph::runner_up_confidence)
        .def("__repr__",
             [](const zelk::Glyph& g) {
                 return "Glyph(answer=" + py::repr(char_or_none(g.answer)).cast<std::string>() +
                        ", confidence=" + py::repr(py::float_(g.confidence)).cast<std::string>() + ")";
             })
        .def(py::pickle(
            [](const zelk::Glyph& g) {
                return py::make_tuple(g.box, char_or_none(g.answer), g.confidence, char_or_none(g.runner_up),
                                      g.runner_up_confidence);
            },
            [](const py::tuple& t) {
                // Built by position. A member added to the struct must be added to both halves of
                // the pickle, since one left off at the end would silently keep its default.
                return zelk::Glyph{t[0].cast<zelk::Box>(), char_of(t[1]), t[2].cast<float>(), char_of(t[3]),
                                   t[4].cast<float>()};
            }));

    // The glyphs list is converted anew at each access, so appending to it in Python leaves the
    // number unchanged.
    py::class_<zelk::Number>(m, "Number", "A number: its text as written, its digits, box and confidence.")
        .def_readonly("text", &zelk::Number::text)
        .def_readonly("digits", &zelk::Number::digits)
        .def_readonly("box", &zelk::Number::box)
        .def_readonly("confidence", &zelk::Number::confidence)
        .def_readonly("uncertain", &zelk::Number::uncertain)
        .def_property_readonly("status", [](const zelk::Number& n) { return n.uncertain ? "uncertain" : "ok"; })
        .def_readonly("glyphs", &zelk::Number::glyphs)
        .def("__str__", [](const zelk::Number& n) { return n.text; })
        .def("__repr__",
             [](const zelk::Number& n) {
                 // Goes through Python's repr, so quotes and backslashes in the text come out
                 // escaped.
                 return "Number(text=" + py::repr(py::str(n.text)).cast<std::string>() +
                        ", confidence=" + py::repr(py::float_(n.confidence)).cast<std::string>() +
                        ", status=" + (n.uncertain ? "'uncertain'" : "'ok'") + ")";
             })
        .def(py::pickle(
            [](const zelk::Number& n) {
                return py::make_tuple(n.text, n.digits, n.box, n.confidence, n.uncertain, n.glyphs);
            },
            [](const py::tuple& t) {
                // The glyphs arrive already rebuilt by Glyph's own pickle functions and are only
                // collected into a vector here; lines and pages nest the same way.
                return zelk::Number{t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<zelk::Box>(),
                                    t[3].cast<float>(), t[4].cast<bool>(), list_of<zelk::Glyph>(t[5])};
            }));

    py::class_<zelk::Line>(m, "Line", "A line of text: its box, numbers and every glyph.")
        .def_readonly("box", &zelk::Line::box)
        .def_readonly("numbers", &zelk::Line::numbers)
        .def_readonly("glyphs", &zelk::Line::glyphs)
        .def_property_readonly("text",
                               [](const zelk::Line& l) {
                                   std::string t;  // its numbers as zelk-read prints them
                                   // The blank goes before each number but the first: "12" and "7"
                                   // give "12 7", and a line without numbers gives an empty
                                   // string.
                                   for (const zelk::Number& n : l.numbers) t += (t.empty() ? "" : " ") + n.text;
                                   return t;
                               },
                               "The line's numbers as zelk-read prints them, one blank between.")
        .def(py::pickle([](const zelk::Line& l) { return py::make_tuple(l.box, l.numbers, l.glyphs); },
                        [](const py::tuple& t) {
                            return zelk::Line{t[0].cast<zelk::Box>(), list_of<zelk::Number>(t[1]),
                                              list_of<zelk::Glyph>(t[2])};
                        }));

    py::class_<zelk::Page>(m, "Page", "A page read: its number (1 the first), size, rotation and lines.")
        .def_readonly("number", &zelk::Page::number)
        .def_readonly("width", &zelk::Page::width)
        .def_readonly("height", &zelk::Page::height)
        .def_readonly("rotation", &zelk::Page::rotation)
        .def_readonly("lines", &zelk::Page::lines)
        .def(py::pickle(
            [](const zelk::Page& p) { return py::make_tuple(p.number, p.width, p.height, p.rotation, p.lines); },
            [](const py::tuple& t) {
                return zelk::Page{t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>(), t[3].cast<int>(),
                                  list_of<zelk::Line>(t[4])};
            }));

    py::class_<zelk::Result>(m, "Result", "What was read: the text zelk-read prints, the pages, lines and numbers.")
        .def_readonly("text", &zelk::Result::text)
        .def_readonly("pages", &zelk::Result::pages)
        .def_readonly("pages_in_file", &zelk::Result::pages_in_file)
        .def_readonly("negative", &zelk::Result::negative)
        .def_readonly("path", &zelk::Result::path)
        .def_readonly("format", &zelk::Result::format)
        .def_property_readonly("numbers",
                               [](const zelk::Result& r) {
                                   // numbers() gives pointers into the result, so they are copied
                                   // into values that stay good after the result is gone.
                                   std::vector<zelk::Number> out;
                                   for (const zelk::Number* n : r.numbers()) out.push_back(*n);
                                   return out;
                               })
        .def_property_readonly("lines",
                               [](const zelk::Result& r) {
                                   // Joins the lines of the pages in page order; which page a line
                                   // came from is not kept in this list.
                                   std::vector<zelk::Line> out;
                                   for (const zelk::Page& p : r.pages)
                                       out.insert(out.end(), p.lines.begin(), p.lines.end());
                                   return out;
                               })
        .def("to_json", &zelk::Result::to_json, "What zelk-read --json gives for this file: one JSON object.")
        .def("to_tsv", &zelk::Result::to_tsv, "zelk-read's tab-separated line for this file.")
        .def("__str__", [](const zelk::Result& r) { return r.text; })
        .def("__repr__",
             [](const zelk::Result& r) { return "Result(text=" + py::repr(py::str(r.text)).cast<std::string>() + ")"; })
        .def(py::pickle(
            [](const zelk::Result& r) {
                // Holds all the data members. The properties numbers and lines are left out, as
                // they are worked out from pages.
                return py::make_tuple(r.text, r.pages, r.pages_in_file, r.negative, r.path, r.format);
            },
            [](const py::tuple& t) {
                zelk::Result r;
                r.text = t[0].cast<std::string>();
                r.pages = list_of<zelk::Page>(t[1]);
                r.pages_in_file = t[2].cast<int>();
                r.negative = t[3].cast<bool>();
                r.path = t[4].cast<std::string>();
                r.format = t[5].cast<std::string>();
                return r;
            }));

    // Registered without a constructor or fields: Python gets one from _options and can only hand
    // it on to read and read_many, so the checks in make_options can't be passed by.
    py::class_<zelk::ReadOptions>(m, "_Options");
    m.def("_options", &make_options, py::arg("threshold"), py::arg("digits"), py::arg("line"), py::arg("fields"),
          py::arg("page"), py::arg("min_confidence"));

    py::class_<zelk::Reader>(m, "_Reader")
        .def(py::init([](const std::string& method, std::optional<std::string> models, std::optional<std::string> db) {
                 // None for models or db leaves the string empty, which ReaderConfig takes as its
                 // default place.
                 zelk::ReaderConfig c;
                 c.method = method_named(method);
                 if (models) c.models = *models;
                 if (db) c.db = *db;
                 // Other Python threads can run while the models load. The arguments are C++
                 // strings by now, so nothing here needs the GIL, and it is back before a failure
                 // reaches the translator.
                 py::gil_scoped_release release;
                 return zelk::Reader(c);
             }),
             py::arg("method"), py::arg("models"), py::arg("db"))
        .def_property_readonly("method", [](const zelk::Reader& r) { return method_name(r.config().method); })
        .def_property_readonly("models", [](const zelk::Reader& r) { return r.config().models; })
        .def_property_readonly("db", [](const zelk::Reader& r) { return r.config().db; })
        .def("read",
             [](const zelk::Reader& r, const py::handle& source, const zelk::ReadOptions& o) {
                 // Declared before release on purpose: locals are destroyed in reverse, so the GIL
                 // is back before the Source gives up its buffer view, also when read throws.
                 const Source s = take(source);
                 py::gil_scoped_release release;
                 return read(r, s, o);
             })
        .def("read_many", &read_many, py::arg("sources"), py::arg("threads"), py::arg("options"),
             py::arg("raise_errors"));

    m.attr("__version__") = zelk::version();
}
