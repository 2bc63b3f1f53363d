/* Identifiers of the module's resources, shared by dvxcp.rc and the code that loads them. */
#ifndef DVX_RESOURCE_IDS_H
#define DVX_RESOURCE_IDS_H

#define DVX_IDB_TILE 101 /* the tile image, 128 x 128, 24 bits per pixel */

#endif
