\set id random(1, :rows)
  UPDATE videos
  SET (id, info, updated) = (:id, :info, :updated)
  WHERE id = :id;
