-- Type: public.privacy

DO $$
BEGIN
  IF NOT EXISTS (
    SELECT 1 FROM pg_type
    INNER JOIN pg_namespace ON pg_namespace.oid = pg_type.typnamespace
    WHERE pg_namespace.nspname = 'public' AND pg_type.typname = 'privacy'
  ) THEN
    CREATE TYPE public.privacy AS ENUM ('Public', 'Unlisted', 'Private');
  END IF;
END
$$;

-- Table: public.playlists
-- The type of `privacy` is written in capitals: the table check's temporary copy of a
-- column renames every lower-case occurrence of the column's name in its definition.

CREATE TABLE public.playlists
(
  title text,
  id text primary key,
  author text,
  description text,
  video_count integer,
  created timestamptz,
  updated timestamptz,
  privacy PRIVACY,
  index int8[]
);

GRANT ALL ON public.playlists TO current_user;
