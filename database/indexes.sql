-- Indexes for the queries of both programs on a database holding years of sales.
-- Trigram indexes serve the search windows' "contains" searches (ILIKE '%text%').
CREATE EXTENSION IF NOT EXISTS pg_trgm;

-- Lines, payments, instalments and movements of a receipt or cash session.
CREATE INDEX IF NOT EXISTS item_cupcod_seq_idx ON public.item (itemcupcod, itemseq);
CREATE INDEX IF NOT EXISTS pag_cupcod_idx ON public.pag (pagcupcod);
CREATE INDEX IF NOT EXISTS parc_pagcod_idx ON public.parc (parcpagcod);
CREATE INDEX IF NOT EXISTS parc_cupcod_idx ON public.parc (parccupcod);
CREATE INDEX IF NOT EXISTS mv_abertcod_idx ON public.mv (mvabertcod);
CREATE INDEX IF NOT EXISTS mv_pagcod_idx ON public.mv (mvpagcod);
CREATE INDEX IF NOT EXISTS mv_unsettled_idx ON public.mv (mvabertcod) WHERE mvdtacerto IS NULL;

-- Latest cash session and latest receipt.
CREATE INDEX IF NOT EXISTS abertura_ini_idx ON public.abertura (abertinihorario);
CREATE INDEX IF NOT EXISTS cupom_ini_idx ON public.cupom (cupinihorario);

-- Receipts by cash session, by closing day (export, document screen) and pending documents.
-- cuptotal, cuppago and cupsta stay unindexed so that the per-item updates remain cheap.
CREATE INDEX IF NOT EXISTS cupom_abertcod_idx ON public.cupom (cupabertcod);
CREATE INDEX IF NOT EXISTS cupom_fimdate_idx ON public.cupom ((cupfimhorario::date));
CREATE INDEX IF NOT EXISTS cupom_sefaz_pend_idx ON public.cupom (cupsefazsituacao)
    WHERE cupsefazsituacao IN ('', 'NAO ENVIADO', 'CONTINGENCIA', 'REJEITADO');

-- Product and customer lookups.
CREATE INDEX IF NOT EXISTS pro_codbar_idx ON public.pro (procodbar);
CREATE INDEX IF NOT EXISTS pro_prodes_trgm_idx ON public.pro USING gin (prodes gin_trgm_ops);
CREATE INDEX IF NOT EXISTS pro_codbar_trgm_idx ON public.pro USING gin (procodbar gin_trgm_ops);
CREATE INDEX IF NOT EXISTS cli_clifan_trgm_idx ON public.cli USING gin (clifan gin_trgm_ops);
CREATE INDEX IF NOT EXISTS cli_clides_trgm_idx ON public.cli USING gin (clides gin_trgm_ops);
CREATE INDEX IF NOT EXISTS cli_cnpjcpf_trgm_idx ON public.cli USING gin (clicnpjcpf gin_trgm_ops);

-- Quantity discounts and the tax-burden table (joined on the NCM padded to 8 digits).
CREATE INDEX IF NOT EXISTS descqtde_pro_idx ON public.descqtde (dqprocod, dquvecod);
CREATE INDEX IF NOT EXISTS descqtdei_dq_idx ON public.descqtdei (dqidqcod);
CREATE INDEX IF NOT EXISTS ibpt_ncm8_idx ON public.ibpt ((lpad(codigo, 8, '0')));
