/* The installation dialog's pictures in the program's resources (drawn at
   build time by install/images/draw_install_images.py). Plain defines: the
   resource compiler reads this file too. */
#ifndef DORVEX_INSTALL_INSTALL_IMAGES_H
#define DORVEX_INSTALL_INSTALL_IMAGES_H

#define IDB_INSTALL_LOGO 300
#define IDI_PROVEST_INSTALACI 301
#define IDI_UKONCIT_PROGRAM 302

#endif
