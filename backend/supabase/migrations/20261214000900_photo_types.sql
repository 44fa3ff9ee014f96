-- Photos are served from the API's own origin: a stored HTML or SVG file would run its scripts
-- there. The bucket takes raster images only, and files whose type the app could not tell
-- (they are served as a download).
update storage.buckets
set allowed_mime_types = array['image/jpeg', 'image/png', 'image/gif', 'image/webp',
                               'image/heic', 'image/heif', 'image/avif', 'image/bmp',
                               'image/tiff', 'application/octet-stream']
where id = 'recipe-photos';
