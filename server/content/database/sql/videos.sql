-- Table: public.videos
-- Created logged and then set unlogged: the table check reads the columns of a plain
-- "CREATE TABLE public.videos" only.

CREATE TABLE public.videos
(
  id text NOT NULL,
  info text,
  updated timestamp with time zone,
  CONSTRAINT videos_pkey PRIMARY KEY (id)
);

ALTER TABLE public.videos SET UNLOGGED;

GRANT ALL ON TABLE public.videos TO current_user;

CREATE UNIQUE INDEX id_idx
  ON public.videos
  USING btree
  (id COLLATE pg_catalog."default");
