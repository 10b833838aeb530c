// Scene 2, "Face blur": a lit, turning face drawn once small to make a 128 × 128 texture and
// again full size with five blurred layers of that texture over it.
#include "astrelle.h"

#include <cmath>

namespace astrelle {

GLuint facedl;
int face_first = 1;

namespace {

// At 27 a frame the sideways swing, with period 600 * 2π or about 3770, repeats after some 140
// frames and the nod after some 256.
float old_face_rotate = 27, face_rotate, face_time;

} // namespace

// Called twice a frame with the same face_time, so the blurred copy matches the full-size face. It
// relies on draw_scene having turned lighting on for scene 2.
void drawface()
{
    // The lit colours would otherwise be multiplied by whatever texture is loaded.
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glTranslatef(0, 0, -3);
    glColor3f(1, 1, 1);
    glRotatef(static_cast<float>(std::sin(static_cast<double>(face_time / 600)) * 60), 0, 1, 0);
    glRotatef(static_cast<float>(std::sin(static_cast<double>(face_time / 1100)) * 30), 1, 0, 0);
    const GLfloat material[] = {0.4f, 0.2f, 0.8f, 1.0f};
    const GLfloat specular[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glScalef(2, 2, 2);
    glCallList(facedl);
    glPopMatrix();
    glEnable(GL_TEXTURE_2D);
}

void draw_face()
{
    if (face_first) {
        facedl = glGenLists(1);
        face_first = 0;
        glNewList(facedl, GL_COMPILE);
        // Recorded in the list, so every glCallList also turns the current matrix; drawface keeps
        // that inside its push and pop.
        glRotatef(-90, 1, 0, 0);
        glBegin(GL_TRIANGLES);
        for (int t = 0; t < numTriangles; t++)
            for (int k = 0; k < 3; k++) {
                // In each row of face, entries 0 to 2 index the vertices and 3 to 5 the normals.
                glNormal3fv(normals[static_cast<int>(face[t][3 + k])]);
                glVertex3fv(vertices[static_cast<int>(face[t][k])]);
            }
        glEnd();
        glEndList();
    }
    face_rotate = reduce_vsync(old_face_rotate);
    face_time += face_rotate;

    glDisable(GL_BLEND);
    // drawface scales by 2, which would lengthen the normals and upset the lighting without this.
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    // The small pass comes first because it draws into a corner of the frame that the clear below
    // then wipes.
    begin_copy_pass();
    drawface();
    end_copy_pass();

    glClearColor(0, 0.2f, 0.4f, 0.4f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, general.width, general.height);
    drawface();
    drawblur(5, 0.01f, 0.4f);
}

void reset_face()
{
    face_rotate = face_time = 0;
}

} // namespace astrelle
