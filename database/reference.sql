-- Reference tables of the Brazilian states and municipalities (IBGE codes), filled by the
-- installation from data/uf.tsv and data/mun.tsv.
CREATE TABLE IF NOT EXISTS public.uf (
    ufcodibge int4 NOT NULL,
    ufsigla   bpchar(2) NOT NULL,
    ufdes     varchar(60) NOT NULL,
    CONSTRAINT uf_pkey PRIMARY KEY (ufcodibge),
    CONSTRAINT uf_ufsigla_key UNIQUE (ufsigla)
);

CREATE SEQUENCE IF NOT EXISTS public.mun_muncod_seq;
CREATE TABLE IF NOT EXISTS public.mun (
    muncod     int4 NOT NULL DEFAULT nextval('public.mun_muncod_seq'::regclass),
    muncodibge int4 NOT NULL,
    mundes     varchar(80) NOT NULL,
    munufsigla bpchar(2) NOT NULL,
    CONSTRAINT mun_pkey PRIMARY KEY (muncod),
    CONSTRAINT mun_muncodibge_key UNIQUE (muncodibge)
);
ALTER SEQUENCE public.mun_muncod_seq OWNED BY public.mun.muncod;
CREATE INDEX IF NOT EXISTS mun_munufsigla_idx ON public.mun (munufsigla, mundes);
