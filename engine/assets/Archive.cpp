#include "engine/assets/Archive.h"

#include "engine/platform/FileSystem.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>

namespace engine {

namespace {

std::string ZipErrorText(int code) {
    zip_error_t err;
    zip_error_init_with_code(&err, code);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return text;
}

// Every entry is stamped 1 January 2000, 00:00, written straight into the archive's
// MS-DOS date fields so the local time zone plays no part.
constexpr zip_uint16_t kFixedDosTime = 0;
constexpr zip_uint16_t kFixedDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;

// Deflate at the level entries are written with; libzip's raw deflate stream, so the size
// is the one the archive would hold.
constexpr int kDeflateLevel = 9;

// Whether an entry is worth deflating. One that would save fewer than kMinSaving bytes,
// or less than an eighth of itself (already compressed data: PNG, Ogg), is stored: its
// few extra bytes cost less to read than its decoder tables cost to build, which for a
// small text is most of reading it.
bool WorthDeflating(const std::vector<std::uint8_t>& data) {
    constexpr std::size_t kMinSaving = 64;
    if (data.size() <= kMinSaving) {
        return false;
    }
    z_stream zs{};
    if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return true;
    }
    std::vector<std::uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const bool done = deflate(&zs, Z_FINISH) == Z_STREAM_END;
    const std::size_t size = zs.total_out;
    deflateEnd(&zs);
    const std::size_t saving = size < data.size() ? data.size() - size : 0;
    return !done || (saving >= kMinSaving && saving * 8 >= data.size());
}

}  // namespace

ArchiveReader::~ArchiveReader() {
    if (zip_ != nullptr) {
        zip_discard(zip_);
    }
}

std::unique_ptr<ArchiveReader> ArchiveReader::OpenFile(const std::string& path,
                                                       std::string& error) {
    // The emulated drive resolves like everywhere else. The bundle loader, unlike the
    // file functions, may read the package content of an emulated phone.
    const std::string resolved = fs::Resolve(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(resolved, ec)) {
        error = "no such file";
        return nullptr;
    }
    int code = 0;
    zip* z = zip_open(resolved.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (z == nullptr) {
        error = "not a readable archive (" + ZipErrorText(code) + ")";
        return nullptr;
    }
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    reader->zip_ = z;
    return reader;
}

std::unique_ptr<ArchiveReader> ArchiveReader::OpenBytes(std::vector<std::uint8_t> bytes,
                                                        std::string& error) {
    std::unique_ptr<ArchiveReader> reader(new ArchiveReader());
    reader->bytes_ = std::move(bytes);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src =
        zip_source_buffer_create(reader->bytes_.data(), reader->bytes_.size(), 0, &err);
    if (src == nullptr) {
        error = std::string("cannot read the bytes (") + zip_error_strerror(&err) + ")";
        zip_error_fini(&err);
        return nullptr;
    }
    zip* z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (z == nullptr) {
        error = std::string("not a readable archive (") + zip_error_strerror(&err) + ")";
        zip_error_fini(&err);
        zip_source_free(src);
        return nullptr;
    }
    zip_error_fini(&err);
    reader->zip_ = z;
    return reader;
}

std::string ArchiveReader::CheckDeclaredSize(const zip_stat_t& st) const {
    if (st.size > kMaxEntrySize) {
        return "is too large (" + std::to_string(st.size) + " bytes)";
    }
    if ((st.valid & (ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) !=
        (ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD)) {
        return "cannot be read";
    }
    // (Compressed sizes beyond the archive are refused when it is opened.) Stored data is
    // its own size; deflate expands a byte at most about a thousandfold.
    const bool stored = st.comp_method == ZIP_CM_STORE;
    if ((stored && st.size != st.comp_size) ||
        (!stored && st.size > st.comp_size * kMaxExpansion + kMaxExpansion)) {
        return "declares " + std::to_string(st.size) + " bytes, more than its " +
               std::to_string(st.comp_size) + " compressed bytes can hold";
    }
    return {};
}

std::vector<std::string> ArchiveReader::EntryNames() const {
    std::vector<std::string> names;
    zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name != nullptr) {
            names.emplace_back(name);
        }
    }
    return names;
}

bool ArchiveReader::Has(std::string_view name) const {
    return zip_name_locate(zip_, std::string(name).c_str(), ZIP_FL_ENC_RAW) >= 0;
}

bool ArchiveReader::Read(std::string_view name, std::vector<std::uint8_t>& out,
                         std::string& error) const {
    const std::string key(name);
    zip_int64_t index = zip_name_locate(zip_, key.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        error = "the archive has no entry '" + key + "'";
        return false;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
        error = "the entry '" + key + "' cannot be read";
        return false;
    }
    if (std::string why = CheckDeclaredSize(st); !why.empty()) {
        error = "the entry '" + key + "' " + why;
        return false;
    }
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) {
        error = "the entry '" + key + "' cannot be opened (" + zip_strerror(zip_) + ")";
        return false;
    }
    // The buffer grows with what actually arrives, a bounded step at a time, up to the
    // declared size; a damaged entry fails before its declared size was ever allocated.
    out.clear();
    zip_uint64_t got = 0;
    bool ok = true;
    while (got < st.size) {
        const zip_uint64_t want = std::min<zip_uint64_t>(kReadStep, st.size - got);
        if (out.capacity() < got + want) {
            out.reserve(static_cast<size_t>(
                std::min<zip_uint64_t>(st.size, std::max<zip_uint64_t>(got * 2, got + want))));
        }
        out.resize(static_cast<size_t>(got + want));
        zip_int64_t n = zip_fread(file, out.data() + got, want);
        if (n <= 0) {
            ok = false;
            break;
        }
        got += static_cast<zip_uint64_t>(n);
        out.resize(static_cast<size_t>(got));
    }
    // One more read must report the end; libzip checks the entry's checksum there.
    std::uint8_t extra = 0;
    if (ok && zip_fread(file, &extra, 1) != 0) {
        ok = false;
    }
    if (!ok) {
        error = "the entry '" + key + "' is damaged (" + zip_file_strerror(file) + ")";
    }
    zip_fclose(file);
    return ok;
}

void ArchiveWriter::Add(std::string name, std::vector<std::uint8_t> data) {
    entries_.push_back({std::move(name), std::move(data)});
}

void ArchiveWriter::Add(std::string name, std::string_view data) {
    Add(std::move(name), std::vector<std::uint8_t>(data.begin(), data.end()));
}

bool ArchiveWriter::Write(const std::string& path, std::string& error) const {
    int code = 0;
    zip* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (z == nullptr) {
        error = "cannot create " + path + " (" + ZipErrorText(code) + ")";
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + " (" + zip_strerror(z) + ")";
        zip_discard(z);
        return false;
    };
    for (const Entry& e : entries_) {
        // The data stays owned by this writer until zip_close has read it.
        zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
        if (src == nullptr) {
            return fail("cannot add " + e.name);
        }
        zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            return fail("cannot add " + e.name);
        }
        auto i = static_cast<zip_uint64_t>(index);
        if (zip_file_set_dostime(z, i, kFixedDosTime, kFixedDosDate, 0) != 0 ||
            zip_set_file_compression(z, i, WorthDeflating(e.data) ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     kDeflateLevel) != 0 ||
            zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
            return fail("cannot set the attributes of " + e.name);
        }
    }
    if (zip_close(z) != 0) {
        return fail("cannot write " + path);
    }
    return true;
}

}  // namespace engine
