// Scene 7, "Child": a sphere-mapped figure turning in front of a rotating textured quad, added
// onto it without writing depth.
#include "astrelle.h"

namespace astrelle {

GLuint childdl;
// 0 means childdl holds a list in the current context. delete_lists deletes the list and sets this
// back to 1.
int child_first = 1;

namespace {

float old_child_speed = 0.35f, child_speed, child_time;

} // namespace

void draw_child()
{
    if (child_first) {
        childdl = glGenLists(1);
        child_first = 0;
        glNewList(childdl, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (int v = 0; v < childNormals; v++) {
            glNormal3fv(child_normals[v]);
            glVertex3fv(child_vertices[v]);
        }
        glEnd();
        glEndList();
    }
    // Above 50 frames a second the step shrinks: at 100 it is 0.175, so the clock still gains 17.5
    // a second and the quad turns 35 degrees.
    child_speed = reduce_vsync(old_child_speed);
    child_time += child_speed;
    const float t = child_time;

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(55.0, static_cast<double>(4.0f / 3.0f), 1.0, 20.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);

    // The quad leans: its lower edge lies at depth -4.5 and its upper edge at -3.5.
    glPushMatrix();
    glTranslatef(0, 0, -4);
    glRotatef(2 * t, 0, 0, 1);
    glScalef(4, 4, 1);
    use_energy_texture();
    glColor3f(0.75f, 0.65f, 0.55f);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex3f(-1, -1, -0.5f);
    glTexCoord2f(0, 0);
    glVertex3f(-1, 1, 0.5f);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0.5f);
    glTexCoord2f(1, 1);
    glVertex3f(1, -1, -0.5f);
    glEnd();

    // This continues from the quad's matrix, so the figure turns with it. The depth becomes -4 +
    // 1.6 = -2.4, and the scale of 0.25 cancels the quad's 4 in x and y.
    glTranslatef(0, 0, 1.6f);
    glScalef(0.25f, 0.25f, 1);
    glRotatef(2 * t, 1, 0, 0);
    glRotatef(5 * t, 0, 1, 0);
    glRotatef(2 * t, 0, 0, 1);

    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glTexGenf(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glTexGenf(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // Replaces the energy image in the one texture, so the quad has to be drawn before this.
    use_child_texture();
    glColor3f(0.45f, 0.45f, 0.25f);
    // The figure's triangles are still tested against the quad but not against each other, so
    // front and back add up. Writing must be on again afterwards, because glClear leaves the depth
    // buffer alone while the mask is off.
    glDepthMask(GL_FALSE);
    glScalef(0.75f, 0.75f, 0.75f);
    glCallList(childdl);
    glDepthMask(GL_TRUE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glPopMatrix();
}

void reset_child()
{
    child_speed = child_time = 0;
}

} // namespace astrelle
