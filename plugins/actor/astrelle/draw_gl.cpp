// The one-time OpenGL set-up, the scene dispatcher, texture handling, the view helpers and the
// two drawing helpers several scenes share (the feedback blur and the textured background).
//
// No texture objects are made: every image, the blur buffer and the scenes' frame copies are
// specified into texture name 0, so the texture in use is always the one specified last.
#include "astrelle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace astrelle {

// astrelle_reset repeats these values, so change both together.
General general = {32, 32, 0, 4, 0.0f, 0, 0};
General* const point_general = &general;

// Indexed by general.effect, in the same order as the function table in draw_scene and the cases
// of prepare_scene_images.
const Effect my_effect[kSceneCount] = {
    {"Knot", 100},     {"Spectrum", 100},  {"Face blur", 100},
    {"Glthreads", 100}, {"Tunnel", 100},   {"Tentacles", 100},
    {"Twist", 100},    {"Child", 100},     {"Energy", 100},
};

KalVideo* child_image;
KalVideo* energy_image;
KalVideo* tentacle_image;
KalVideo* tunnel_image;
KalVideo* twist_image;
KalVideo* background_image;
GLint maxtexsize;
float framerate = 50;
bool copy_as_rgb;

namespace {

// Stays all zero, as nothing writes to it: init_effect uploads it as a blank 128 × 128 texture.
uint8_t blur_data[128 * 128 * 4];

// The images drawn with each scene when it starts, in order (the Knot's is prepared on the path
// that turns 9 into 0).
void prepare_scene_images(int effect)
{
    // Each upload replaces the one before, so the last image listed is the one left in use: the
    // background for scene 6, the energy image for scene 7. Scenes 1 to 3 need none.
    switch (effect) {
    case 0:
        prepare_image(background_image);
        break;
    case 4:
        prepare_image(tunnel_image);
        break;
    case 5:
        prepare_image(tentacle_image);
        break;
    case 6:
        prepare_image(twist_image);
        prepare_image(background_image);
        break;
    case 7:
        prepare_image(child_image);
        prepare_image(energy_image);
        break;
    case 8:
        prepare_image(energy_image);
        break;
    default:
        break;
    }
}

void set_linear_filters()
{
    // The default minifying filter expects mipmaps. Only level 0 is specified here, so without
    // these settings the texture would be incomplete and not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

// The image as packed 24-bit pixels, the only form that can be handed to the GL as it stands:
// another depth or a padded pitch would make the GL read past the pixels.
KalVideo* as_packed_24bit(KalVideo* image)
{
    // Takes over the caller's reference: it returns the same image when that already fits,
    // otherwise a converted copy after releasing the original. The result is null if the load, the
    // allocation or the conversion failed.
    if (!image)
        return nullptr;
    const int w = kal_video_get_width(image);
    const int h = kal_video_get_height(image);
    // A row 5 pixels wide must take exactly 15 bytes; one padded to 16 is converted.
    if (kal_video_get_depth(image) == KAL_VIDEO_DEPTH_24BIT && kal_video_get_pitch(image) == 3 * w)
        return image;
    KalVideo* packed = kal_video_new_with_buffer(w, h, KAL_VIDEO_DEPTH_24BIT);
    if (packed && !kal_video_convert_depth(packed, image)) {
        kal_video_unref(packed);
        packed = nullptr;
    }
    kal_video_unref(image);
    return packed;
}

KalVideo* load_image(const char* file)
{
    const std::string path = std::string(kal_get_actor_data_dir("astrelle")) + "/" + file;
    KalVideo* image = as_packed_24bit(kal_video_load_from_file(path.c_str()));
    if (!image)
        kal_log(KAL_LOG_WARNING, "Astrelle: cannot use %s; the scenes that show it draw untextured",
                path.c_str());
    return image;
}

} // namespace

// Scales a per-frame step so that motion keeps its speed above 50 frames a second: at 100 a step
// of 1 becomes 0.5. At 50 or below the step is unchanged, so motion slows with the frame rate.
float reduce_vsync(float x)
{
    return framerate > 50 ? x / (framerate / 50) : x;
}

// The opposite scaling, for values that must grow with the frame rate: at 100 frames a second, 10
// becomes 20.
float reduce_vsync_inv(float x)
{
    return framerate > 50 ? x * (framerate / 50) : x;
}

void recalc_perspective()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect is fixed at 4:3 whatever the size of the output, so a wider picture is stretched
    // rather than showing more.
    gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, general.width, general.height);
}

// Switches to pixel coordinates with the origin at the top left and y downwards. Both matrices are
// saved, so each call needs a matching viewperspective; GL guarantees only two levels on the
// projection stack.
void viewortho()
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, general.width, general.height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

// Restores what viewortho saved and leaves the modelview matrix current.
void viewperspective()
{
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void use_gl_texture(GLuint name)
{
    glBindTexture(GL_TEXTURE_2D, name);
}

// Texture name 0 keeps its swizzle when a new image is specified into it: every image but the
// copy pass's is sampled as it stands.
void plain_swizzle()
{
    // Without swizzle support end_copy_pass never sets one, so there is nothing to undo. With it,
    // skipping the reset would show an image in grey, from its red channel alone.
    if (!copy_as_rgb)
        return;
    static const GLint identity[] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, identity);
}

void upload_gl_texture(KalVideo* video)
{
    // The video must be non-null and already packed, as load_image ensures.
    plain_swizzle();
    // The host keeps 24-bit pixels as blue, green, red; rows are packed (see as_packed_24bit).
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kal_video_get_width(video), kal_video_get_height(video), 0,
                 GL_BGR, GL_UNSIGNED_BYTE, kal_video_get_pixels(video));
}

void prepare_image(KalVideo* image)
{
    // A missing image leaves the texture as it was, so the scene keeps whatever was specified
    // last.
    if (!image)
        return; // said once when it failed to load
    set_linear_filters();
    // The whole image is sent on every call, and glTexImage2D is not allowed between glBegin and
    // glEnd, so call this before starting a primitive.
    upload_gl_texture(image);
    use_gl_texture(0);
}

void use_twist_texture()
{
    prepare_image(twist_image);
}

void use_child_texture()
{
    prepare_image(child_image);
}

void use_energy_texture()
{
    prepare_image(energy_image);
}

void use_background_texture()
{
    prepare_image(background_image);
}

// Overwrites the pointers without releasing them, so release_images has to run before a second
// load.
void load_images()
{
    child_image = load_image("child_texture.bmp");
    energy_image = load_image("energy_texture.bmp");
    tentacle_image = load_image("tentacle_texture.bmp");
    tunnel_image = load_image("tunnel_texture.bmp");
    twist_image = load_image("twist_texture.bmp");
    background_image = load_image("background_texture.bmp");
}

void release_images()
{
    for (KalVideo** image : {&child_image, &energy_image, &tentacle_image, &tunnel_image,
                             &twist_image, &background_image}) {
        kal_video_unref(*image);
        *image = nullptr;
    }
}

// Needs a current context. Version 3.3 or later has the feature built in; for an older one, such
// as 3.2, the extension list decides.
bool has_texture_swizzle()
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0, minor = 0;
    if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 &&
        (major > 3 || (major == 3 && minor >= 3)))
        return true;
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // The added spaces let the first and last names match too, while a longer name that merely
    // contains the wanted one does not.
    const std::string extensions = list ? std::string(" ") + list + " " : "";
    return extensions.find(" GL_ARB_texture_swizzle ") != std::string::npos ||
           extensions.find(" GL_EXT_texture_swizzle ") != std::string::npos;
}

// Needs a current context. copy_as_rgb is settled here because both plain_swizzle and
// end_copy_pass depend on it.
void init_gl()
{
    copy_as_rgb = has_texture_swizzle();
    load_images();
    glViewport(0, 0, general.width, general.height);
    glEnable(GL_TEXTURE_2D);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glShadeModel(GL_SMOOTH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
}

void init_effect()
{
    viewperspective();
    glClearDepth(1);
    glDepthFunc(GL_LESS);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // The light needs setting up only once, since draw_scene later switches just GL_LIGHTING and
    // the values stay in the context.
    if (!glIsEnabled(GL_LIGHTING)) {
        const GLfloat ambient_model[] = {0.2f, 0.2f, 0.2f, 1.0f};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient_model);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient_model);
        const GLfloat position[] = {0.0f, 5.0f, 10.0f, 1.0f};
        const GLfloat ambient[] = {0.2f, 0.2f, 0.2f, 1.0f};
        const GLfloat diffuse[] = {0.5f, 0.5f, 0.5f, 1.0f};
        const GLfloat specular[] = {0.8f, 0.8f, 0.8f, 1.0f};
        // The GL transforms this position by the modelview matrix in force now and keeps the
        // result, so later scene rotations turn objects under a light that stays still.
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    }
    set_linear_filters();
    plain_swizzle();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Gives the texture blank content until a copy pass or an image replaces it.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, blur_data);
    use_gl_texture(0);
    glShadeModel(GL_SMOOTH);
    glMateriali(GL_FRONT, GL_SHININESS, 128);
    // Has to follow the blank upload, which would otherwise wipe out the scene's image.
    prepare_scene_images(general.effect);
    general.effect_ready = 1;
}

// Handles a pending scene change, then the one-time set-up, then the lighting switch, and only
// then draws. Lighting comes after init_effect because that function can turn it on.
void draw_scene()
{
    if (general.changed == 1) {
        recalc_perspective();
        // The cast also catches negative values: -1 becomes a very large number and is replaced by
        // 0.
        if (static_cast<unsigned>(general.effect) > 8) {
            general.effect = 0;
            prepare_image(background_image);
        }
        // Scenes 0 to 3 upload nothing here, so a change to scene 2 keeps the previous texture
        // until its own copy pass replaces it. Scene 0 gets its image only on the path above.
        if (general.effect >= 4 && general.effect <= 8)
            prepare_scene_images(general.effect);
        general.changed = 0;
        if (static_cast<unsigned>(general.effect) <= 8)
            kal_log(KAL_LOG_INFO, "Astrelle: scene \"%s\"", my_effect[general.effect].name);
    }
    // Protects the table lookup below when the index is out of range but no change was flagged.
    if (static_cast<unsigned>(general.effect) > 8)
        return;
    if (general.effect_ready == 0)
        init_effect();
    if (general.effect == 2)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);

    // The order must match the scene numbers, and so my_effect.
    static void (*const scenes[kSceneCount])() = {
        draw_knot,      draw_spectrum, draw_face,  draw_glthreads, draw_tunnel,
        draw_tentacles, draw_twist,    draw_child, draw_energy,
    };
    scenes[general.effect]();
}

// Prepares the lower left 128 × 128 corner of the frame for a small drawing. The scissor is needed
// because glClear ignores the viewport. The caller draws, calls end_copy_pass, then clears and
// sets the full viewport again, as draw_face does.
void begin_copy_pass()
{
    glViewport(0, 0, 128, 128);
    glScissor(0, 0, 128, 128);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Luminance is the red channel. Copied as RGB and read back through a red, red, red, one swizzle
// it samples to the same bytes, and llvmpipe filters 32-bit texels several times faster than
// 8-bit ones (a full-screen blur layer at 1280x720 costs about a fifth less).
void end_copy_pass()
{
    if (copy_as_rgb) {
        static const GLint red[] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 0, 0, 128, 128, 0);
        // Stays set on the texture until plain_swizzle undoes it before the next image.
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, red);
    } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, 128, 128, 0);
    }
    // Left on, the scissor would confine the caller's full-size clear and drawing to the corner.
    glDisable(GL_SCISSOR_TEST);
}

// Lays several full-screen copies of the current texture over the picture, each cropped closer to
// the centre and fainter. With 5, 0.01 and 0.4 the crop starts at 0.4, 0.41 up to 0.44 and the
// alpha falls through 0.2, 0.16, 0.12, 0.08 and 0.04.
void drawblur(float times, float inc, float spost)
{
    const float w = static_cast<float>(general.width);
    const float h = static_cast<float>(general.height);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glEnable(GL_TEXTURE_2D);
    // The layers are flat and must cover the scene whatever its depth.
    glDisable(GL_DEPTH_TEST);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    use_gl_texture(0);
    viewortho();
    glBegin(GL_QUADS);
    float alpha = 0.2f;
    for (int i = 0; static_cast<float>(i) < times; i++) {
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
        // Screen y runs down while the texture's t runs up, so the top corners take the larger t.
        glTexCoord2f(spost, 1 - spost);
        glVertex2f(0, 0);
        glTexCoord2f(spost, spost);
        glVertex2f(0, h);
        glTexCoord2f(1 - spost, spost);
        glVertex2f(w, h);
        glTexCoord2f(1 - spost, 1 - spost);
        glVertex2f(w, 0);
        spost += inc;
        alpha -= 0.2f / times;
    }
    glEnd();
    viewperspective();
    glEnable(GL_DEPTH_TEST);
    // Texturing and blending are left off, so whatever draws next has to turn on what it needs.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

namespace {

// The background grid: 16 × 16 points used of a 37 × 37 array.
float point[37][37][3];
GLUquadricObj* myquadratic;
// 1 while myquadratic exists; delete_lists frees it and sets this back to 0.
int create_quadratic;

} // namespace

// Mode 1 draws a waving textured grid. Mode 0 collapses the grid to one point and draws a textured
// sphere around the viewer instead.
void draw_background(int mode)
{
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_BLEND);
    // Saves on the stack current at entry, while the pop at the end acts on the modelview stack,
    // so the modelview matrix must be current when this is called.
    glPushMatrix();

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (mode == 1)
        gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), static_cast<double>(0.1f), 100.0);
    else
        gluPerspective(135.0, 1.0, 0.001, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, general.width, general.height);

    // Half the sum averages two successive times and the quarter slows them: 1000 and 1016 give
    // 252. last_time is updated at once, so a second call in the same frame gets a slightly
    // different value.
    const float c = ((last_time + elapsed_time) * 0.5f) * 0.25f;
    last_time = elapsed_time;
    if (mode == 1) {
        for (int r = 0; r < 16; r++) {
            const double h = -16 + 2 * r;
            // In degrees a is 5 * r and b is 10 * r, so at r = 15 they are 75 and 150:
            // neighbouring columns lag each other and the wave travels across the grid.
            const double a = 10 * r * M_PI / 360;
            const double b = 20 * r * M_PI / 360;
            const auto x = static_cast<float>(h + 2 * std::sin(a + static_cast<double>(c / 60)));
            const auto z = static_cast<float>(2 * std::sin(b + static_cast<double>(c / 180)));
            for (int k = 0; k < 16; k++) {
                point[r][k][0] = x;
                point[r][k][1] = static_cast<float>(8 * std::cos(static_cast<double>(c / 95) + b) - 16 + 2 * k);
                point[r][k][2] = z;
            }
        }
    } else {
        // With all corners equal the quads below have no area and leave no pixels.
        for (int r = 0; r < 16; r++)
            for (int k = 0; k < 16; k++)
                point[r][k][0] = point[r][k][1] = point[r][k][2] = 0;
    }

    glTranslatef(0, 0, -6);
    glRotatef(-c / 5, 0, 0, 1);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    for (int r = 0; r < 15; r++)
        for (int k = 0; k < 15; k++) {
            // 16 points make 15 cells a side, so the coordinates end at 15/16 and the last
            // sixteenth of the image is not shown.
            const float s0 = static_cast<float>(r) / 16, s1 = static_cast<float>(r + 1) / 16;
            const float t0 = static_cast<float>(k) / 16, t1 = static_cast<float>(k + 1) / 16;
            glTexCoord2f(s0, t0);
            glVertex3fv(point[r][k]);
            glTexCoord2f(s0, t1);
            glVertex3fv(point[r][k + 1]);
            glTexCoord2f(s1, t1);
            glVertex3fv(point[r + 1][k + 1]);
            glTexCoord2f(s1, t0);
            glVertex3fv(point[r + 1][k]);
        }
    glEnd();

    if (mode == 0) {
        if (create_quadratic == 0) {
            myquadratic = gluNewQuadric();
            gluQuadricNormals(myquadratic, GLU_SMOOTH);
            gluQuadricTexture(myquadratic, GL_TRUE);
            create_quadratic = 1;
        }
        // -6 + 5 puts the centre at depth -1. With a radius of 1.3 the viewpoint is inside the
        // sphere and sees its inner surface.
        glTranslatef(0, 0, 5);
        glRotatef(c / 1.3f, 1, 0, 0);
        glRotatef(0.5f * c, 0, 1, 0);
        gluSphere(myquadratic, 1.3, 32, 32);
    }
    glPopMatrix();
}

// Returns the clocks and scene state to their starting values. It does not itself free lists, the
// quadric or images; delete_lists and release_images do that.
void astrelle_reset()
{
    general = {32, 32, 0, 4, 0.0f, 0, 0};
    astrelle_sound_reset();
    std::fill(&point[0][0][0], &point[0][0][0] + 37 * 37 * 3, 0.0f);
    reset_knot();
    reset_face();
    reset_glthreads();
    reset_tunnel();
    reset_tentacles();
    reset_twist();
    reset_child();
    reset_energy();
}

// The context the lists were built in must still be current. Each flag tells whether its list
// exists, so scenes that were never drawn are skipped.
void delete_lists()
{
    if (!face_first)
        glDeleteLists(facedl, 1);
    if (!tentacles_first)
        glDeleteLists(cubedl, 1);
    if (!child_first)
        glDeleteLists(childdl, 1);
    // A later instance draws into a new context and builds its own.
    face_first = tentacles_first = child_first = 1;
    if (create_quadratic) {
        gluDeleteQuadric(myquadratic);
        myquadratic = nullptr;
        create_quadratic = 0;
    }
}

} // namespace astrelle
