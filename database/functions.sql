-- Trigger functions and stored functions of the local database.

-- Every payment is a cash movement of kind VENDA in the receipt's cash session.
CREATE OR REPLACE FUNCTION public.ft_registrar_mv() RETURNS trigger
LANGUAGE plpgsql AS $fn$
DECLARE
    v_pdvnum  varchar(4);
    v_abert   int4;
    v_operad  int4;
BEGIN
    SELECT cuppdvnum, cupabertcod, cupoperadcod
      INTO v_pdvnum, v_abert, v_operad
      FROM public.cupom
     WHERE cupcod = NEW.pagcupcod;

    INSERT INTO public.mv (mvcod, mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor,
                           mvoperadcod, mvpagcod, mvfincod, mvfindes, mvfintipo, mvfinindice,
                           mvcobcod, mvcobdes, mvplpgcod, mvplpgdes, mvplpgcondicao,
                           mvcanchorario, mvcancfiscalcod)
    VALUES (nextval('public.mv_mvcod_seq'), NEW.pagpdvcod, v_pdvnum, v_abert,
            coalesce(NEW.pagcadhorario, localtimestamp), 'VENDA', NEW.pagvalor,
            v_operad, NEW.pagcod, NEW.pagfincod, NEW.pagfindes, NEW.pagfintipo, NEW.pagfinindice,
            NEW.pagcobcod, NEW.pagcobdes, NEW.pagplpgcod, NEW.pagplpgdes, NEW.pagplpgcondicao,
            NEW.pagcanchorario, NEW.pagcancfiscalcod);
    RETURN NULL;
END
$fn$;

-- A cancelled payment cancels its cash movements.
CREATE OR REPLACE FUNCTION public.ft_cancelar_pag() RETURNS trigger
LANGUAGE plpgsql AS $fn$
BEGIN
    IF NEW.pagcanchorario IS NOT NULL AND NEW.pagcanchorario IS DISTINCT FROM OLD.pagcanchorario THEN
        UPDATE public.mv
           SET mvcanchorario = NEW.pagcanchorario,
               mvcancfiscalcod = NEW.pagcancfiscalcod
         WHERE mvpagcod = NEW.pagcod
           AND mvcanchorario IS NULL;
    END IF;
    RETURN NULL;
END
$fn$;

-- A cancelled receipt cancels its payments (and through them their cash movements).
CREATE OR REPLACE FUNCTION public.ft_cancelar_cupom() RETURNS trigger
LANGUAGE plpgsql AS $fn$
BEGIN
    IF NEW.cupcanchorario IS NOT NULL AND NEW.cupcanchorario IS DISTINCT FROM OLD.cupcanchorario THEN
        UPDATE public.pag
           SET pagcanchorario = NEW.cupcanchorario,
               pagcancfiscalcod = NEW.cupcancfiscalcod
         WHERE pagcupcod = NEW.cupcod
           AND pagcanchorario IS NULL;
    END IF;
    RETURN NULL;
END
$fn$;

-- Settles the receipt's lines on its total before the fiscal document is built: afterwards the
-- lines that are not cancelled add up, as round(itemvlven * itemqt, 2) each, to cuptotal rounded
-- to the cent (half away from zero, as amounts are charged), and every priced line has
-- itemvltotal = round(itemvlven * itemqt, 2). itemvltab keeps the list price; lines without a
-- price are left as they are.
-- Lines above the total (a discount on the total) are lowered, never above the price sold; lines
-- short of it (a total with more than two decimals, amounts the till rounded otherwise) are
-- raised. Each line first takes its share in proportion to its amount, lines with the largest
-- quantities first: above 100 units one price step of 0.0001 moves the amount by more than a
-- cent, so those take what they can reach and the finer lines settle the rest. What is left
-- is settled by moving one line a few steps and letting another absorb the difference exactly.
-- When lowering cannot reach the cent under the prices sold (a coarse line beside a line of a
-- few cents), the cap gives way: the document must add up to what was paid. When no prices
-- reach it at all (every line over 100 units), a warning says so: lines above the total end
-- below it under the prices sold, lines short of it stay as they are.
-- When the lines already add up, only stale line amounts are corrected. Running it again changes
-- nothing. Returns the number of lines changed.
CREATE OR REPLACE FUNCTION public.f_ratear_desconto(p_cupcod int4) RETURNS int4
LANGUAGE plpgsql AS $fn$
DECLARE
    c_preco_max CONSTANT numeric := 9999999999.9999;   -- largest numeric(14, 4)
    v_target  numeric;          -- cuptotal to the cent
    v_fixed   numeric := 0;     -- live lines without a price, left as they are
    v_goal    numeric;          -- what the priced lines must add up to
    v_sum     numeric := 0;     -- what they add up to now
    v_weight  numeric := 0;
    v_capped  boolean;          -- no price above the one sold
    v_kmax    int;
    ids       int4[] := '{}';
    qts       numeric[] := '{}';
    vens      numeric[] := '{}';
    tots      numeric[] := '{}';
    amts      numeric[] := '{}';
    caps      numeric[];
    new_v     numeric[];
    new_a     numeric[];
    capped_v  numeric[];
    capped_a  numeric[];
    capped_rem numeric;
    r         record;
    n         int;
    i         int;
    j         int;
    kk        int;
    s         int;
    rem       numeric;
    base      numeric;
    w         numeric;
    t         numeric;
    vj        numeric;
    aj        numeric;
    vi        numeric;
    ai        numeric;
    changed   int := 0;
BEGIN
    SELECT round(coalesce(cuptotal, 0), 2)
      INTO v_target
      FROM public.cupom
     WHERE cupcod = p_cupcod
       FOR UPDATE;
    IF NOT FOUND THEN
        RETURN 0;
    END IF;

    FOR r IN
        SELECT itemcod, itemqt, itemvlven, itemvltotal
          FROM public.item
         WHERE itemcupcod = p_cupcod
           AND itemcanchorario IS NULL
           AND itemqt > 0
         ORDER BY itemqt DESC, itemseq, itemcod
           FOR UPDATE
    LOOP
        IF coalesce(r.itemvlven, 0) > 0 THEN
            ids  := ids || r.itemcod;
            qts  := qts || r.itemqt;
            vens := vens || r.itemvlven;
            tots := tots || r.itemvltotal;
            amts := amts || round(r.itemvlven * r.itemqt, 2);
            v_sum := v_sum + round(r.itemvlven * r.itemqt, 2);
            v_weight := v_weight + r.itemvlven * r.itemqt;
        ELSE
            v_fixed := v_fixed + round(coalesce(r.itemvlven, 0) * r.itemqt, 2);
        END IF;
    END LOOP;
    n := coalesce(array_length(ids, 1), 0);
    IF n = 0 THEN
        IF v_fixed <> v_target THEN
            RAISE WARNING 'f_ratear_desconto(%): as linhas somam % para um total de %', p_cupcod, v_fixed, v_target;
        END IF;
        RETURN 0;
    END IF;
    v_goal := greatest(v_target - v_fixed, 0);
    new_v := vens;
    new_a := amts;
    rem := 0;

    IF v_sum <> v_goal THEN
        v_capped := v_sum > v_goal;
        caps := CASE WHEN v_capped THEN vens ELSE array_fill(c_preco_max, ARRAY[n]) END;

        -- Proportional shares, each the nearest amount the line reaches not above it. Every
        -- share is at most what is left, so what is left never goes below zero.
        rem := v_goal;
        base := v_weight;
        FOR i IN 1 .. n LOOP
            w := qts[i] * vens[i];
            t := CASE WHEN i = n THEN rem ELSE round(w * rem / base, 2) END;
            new_v[i] := public.f_preco_para_valor(caps[i], qts[i], t);
            new_a[i] := round(new_v[i] * qts[i], 2);
            rem := rem - new_a[i];
            base := base - w;
        END LOOP;

        -- Under the cap first; when that cannot reach the cent, once more without it, and back
        -- to what the cap reached when that does not reach it either.
        LOOP
            -- Raise lines by what is left, finest steps first.
            FOR i IN REVERSE n .. 1 LOOP
                EXIT WHEN rem = 0;
                vi := public.f_preco_para_valor(caps[i], qts[i], new_a[i] + rem);
                ai := round(vi * qts[i], 2);
                IF ai > new_a[i] THEN
                    rem := rem - (ai - new_a[i]);
                    new_v[i] := vi;
                    new_a[i] := ai;
                END IF;
            END LOOP;

            -- Coarse steps left a few cents: move one line j by kk steps (a price step on a line
            -- over 100 units, a cent on a finer one), nearest moves first, until another line i
            -- reaches the rest exactly. Under the cap ten moves each way; without it (reached
            -- when every line is coarse) up to 2000, as two coarse lines' steps may only meet
            -- far from where the shares left them; fewer the more lines there are to pair, so
            -- that the search stays within about 40000 tries.
            IF rem > 0 AND n > 1 THEN
                v_kmax := greatest(2, 20000 / (n * (n - 1)));
                v_kmax := least(v_kmax, CASE WHEN v_capped THEN 10 ELSE 2000 END);
                <<pairs>>
                FOR kk IN 1 .. v_kmax LOOP
                    FOR j IN 1 .. n LOOP
                        FOREACH s IN ARRAY ARRAY[-1, 1] LOOP
                            IF qts[j] > 100 THEN
                                vj := new_v[j] + s * kk * 0.0001;
                                CONTINUE WHEN vj < 0 OR vj > caps[j];
                                aj := round(vj * qts[j], 2);
                            ELSE
                                aj := new_a[j] + s * kk * 0.01;
                                CONTINUE WHEN aj < 0;
                                vj := public.f_preco_para_valor(caps[j], qts[j], aj);
                                CONTINUE WHEN round(vj * qts[j], 2) <> aj;
                            END IF;
                            FOR i IN REVERSE n .. 1 LOOP
                                CONTINUE WHEN i = j;
                                t := new_a[i] + rem - (aj - new_a[j]);
                                CONTINUE WHEN t < 0;
                                -- Highest price of line i whose amount is not above t (as
                                -- f_preco_ate_valor, inline: this loop runs often).
                                vi := least(floor((t + 0.005) * 10000 / qts[i]) / 10000, caps[i]);
                                IF round(vi * qts[i], 2) > t THEN
                                    vi := vi - 0.0001;
                                END IF;
                                IF vi >= 0 AND round(vi * qts[i], 2) = t THEN
                                    new_v[j] := vj;
                                    new_a[j] := aj;
                                    new_v[i] := public.f_preco_para_valor(caps[i], qts[i], t);
                                    new_a[i] := t;
                                    rem := 0;
                                    EXIT pairs;
                                END IF;
                            END LOOP;
                        END LOOP;
                    END LOOP;
                END LOOP;
            END IF;

            EXIT WHEN rem = 0;
            IF NOT v_capped THEN
                IF capped_v IS NOT NULL THEN
                    new_v := capped_v;
                    new_a := capped_a;
                    rem := capped_rem;
                END IF;
                EXIT;
            END IF;
            capped_v := new_v;
            capped_a := new_a;
            capped_rem := rem;
            v_capped := false;
            caps := array_fill(c_preco_max, ARRAY[n]);
        END LOOP;

        -- Short of the total and no prices reach it: the lines stay as they are. Lowered lines
        -- that cannot reach it end below it under the prices sold, and a second call leaves
        -- them there.
        IF rem <> 0 AND v_sum < v_goal THEN
            new_v := vens;
            new_a := amts;
            rem := v_goal - v_sum;
        END IF;
    END IF;
    IF rem <> 0 OR v_goal + v_fixed <> v_target THEN
        RAISE WARNING 'f_ratear_desconto(%): as linhas somam % para um total de %', p_cupcod, v_goal - rem + v_fixed, v_target;
    END IF;

    FOR i IN 1 .. n LOOP
        IF new_v[i] <> vens[i] OR tots[i] IS DISTINCT FROM new_a[i] THEN
            UPDATE public.item
               SET itemvlven = new_v[i],
                   itemvltotal = new_a[i]
             WHERE itemcod = ids[i];
            changed := changed + 1;
        END IF;
    END LOOP;
    RETURN changed;
END
$fn$;

-- Highest unit price (4 decimals, at most p_max) whose amount round(price * qty, 2) is not
-- above p_target.
CREATE OR REPLACE FUNCTION public.f_preco_ate_valor(p_max numeric, p_qt numeric, p_target numeric)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    v numeric;
BEGIN
    IF p_target <= 0 THEN
        RETURN 0;
    END IF;
    v := least(floor((p_target + 0.005) * 10000 / p_qt) / 10000, p_max);
    WHILE v > 0 AND round(v * p_qt, 2) > p_target LOOP
        v := v - 0.0001;
    END LOOP;
    RETURN greatest(v, 0);
END
$fn$;

-- Unit price (4 decimals, at most p_max) whose amount round(price * qty, 2) is p_target, the
-- one nearest target / qty; the highest one below it when the quantity's steps skip that cent.
CREATE OR REPLACE FUNCTION public.f_preco_para_valor(p_max numeric, p_qt numeric, p_target numeric)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $fn$
DECLARE
    v numeric;
BEGIN
    IF p_target >= round(p_max * p_qt, 2) THEN
        RETURN p_max;
    END IF;
    IF p_target <= 0 THEN
        RETURN 0;
    END IF;
    v := round(p_target / p_qt, 4);
    IF v > p_max OR round(v * p_qt, 2) <> p_target THEN
        v := public.f_preco_ate_valor(p_max, p_qt, p_target);
    END IF;
    RETURN greatest(v, 0);
END
$fn$;
