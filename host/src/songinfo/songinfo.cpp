/*
 * Implements the C interface to song information: creation, copying, release and access to each
 * field. Setters ignore a null object, and getters answer it with a fixed fallback. Text is copied
 * in on setting and lent out on reading, so the object keeps ownership of its strings.
 */
#include "songinfo/songinfo.hpp"

namespace {

const char* text_of(const std::optional<std::string>& s)
{
    // The pointer belongs to the object and must not be used after that text is set again, the
    // object is overwritten by a copy, or it is freed.
    return s ? s->c_str() : nullptr;
}

void set_text(std::optional<std::string>& s, const char* text)
{
    // Null clears the field, whereas "" stores an empty text that reads back as "" rather than
    // null.
    if (text)
        s = text;
    else
        s.reset();
}

} // namespace

extern "C" {

KalSongInfo* kal_songinfo_new(int type)
{
    return new KN::SongInfo(type);
}

void kal_songinfo_free(KalSongInfo* info)
{
    delete info;
}

int kal_songinfo_copy(KalSongInfo* dest, const KalSongInfo* src)
{
    if (!dest || !src)
        return KAL_ERROR_NULL;
    // Copying an object onto itself succeeds without doing anything. Otherwise the strings are
    // duplicated, so both objects can be changed and freed independently.
    if (dest != src)
        *dest = *src;
    return KAL_OK;
}

int kal_songinfo_get_type(const KalSongInfo* info) { return info ? info->type : KAL_SONGINFO_TYPE_NULL; }
// The fallback of -1 equals the length of a new object, so a caller cannot tell the two apart.
long kal_songinfo_get_length(const KalSongInfo* info) { return info ? info->length_ms : -1; }
long kal_songinfo_get_elapsed(const KalSongInfo* info) { return info ? info->elapsed_ms : 0; }
const char* kal_songinfo_get_simple_name(const KalSongInfo* info) { return info ? text_of(info->simple_name) : nullptr; }
const char* kal_songinfo_get_artist(const KalSongInfo* info) { return info ? text_of(info->artist) : nullptr; }
const char* kal_songinfo_get_album(const KalSongInfo* info) { return info ? text_of(info->album) : nullptr; }
const char* kal_songinfo_get_song(const KalSongInfo* info) { return info ? text_of(info->song) : nullptr; }

void kal_songinfo_set_type(KalSongInfo* info, int type) { if (info) info->type = type; }
void kal_songinfo_set_length(KalSongInfo* info, long ms) { if (info) info->length_ms = ms; }
void kal_songinfo_set_elapsed(KalSongInfo* info, long ms) { if (info) info->elapsed_ms = ms; }
void kal_songinfo_set_simple_name(KalSongInfo* info, const char* text) { if (info) set_text(info->simple_name, text); }
void kal_songinfo_set_artist(KalSongInfo* info, const char* text) { if (info) set_text(info->artist, text); }
void kal_songinfo_set_album(KalSongInfo* info, const char* text) { if (info) set_text(info->album, text); }
void kal_songinfo_set_song(KalSongInfo* info, const char* text) { if (info) set_text(info->song, text); }

} // extern "C"
